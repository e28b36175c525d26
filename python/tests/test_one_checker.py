"""One checker behind every door: the same bad value is refused by the same
rule, in corvel-sim's words (--time-tolerance 2) and in the package's
(time_tolerance ..., not 2), and a value one door takes the other takes too."""
import subprocess

import numpy as np
import pytest

import corvel
from corvel import _corvel

U = np.sin(np.arange(400) * 0.05)


def write_record(path):
    path.write_text("t,u\n" + "".join("%.3f,%r\n" % (k * 0.01, float(U[k])) for k in range(len(U))))
    return str(path)


# field, what corvel-sim is given, what the package is given, the value as the package says it
ROWS = [
    ("noise", ["--noise", "-1"], lambda: corvel.estimate(U, 0.01, 20, 2, noise=-1), "-1"),
    ("noise", ["--noise", "inf"], lambda: corvel.estimate(U, 0.01, 20, 2, noise=float("inf")), "inf"),
    ("snr", ["--snr", "nan"], lambda: corvel.estimate(U, 0.01, 20, 2, snr=float("nan")), "nan"),
    ("time_tolerance", ["--time-tolerance", "2"], lambda: corvel.estimate(U, 0.01, 20, 2, time_tolerance=2), "2"),
    ("time_tolerance", ["--time-tolerance", "-0.5"],
     lambda: corvel.estimate(U, 0.01, 20, 2, time_tolerance=-0.5), "-0.5"),
    ("warmup", ["tune", "--warmup", "-3"], lambda: corvel.tune(U, 0.01, warmup=-3), "-3"),
    ("jobs", ["tune", "--jobs", "0"], lambda: corvel.tune(U, 0.01, jobs=0), "0"),
    ("jobs", ["tune", "--jobs", "257"], lambda: corvel.tune(U, 0.01, jobs=257), "257"),
    ("jobs", ["tune", "--jobs", "1.5"], lambda: corvel.tune(U, 0.01, jobs=1.5), "1.5"),
    ("orders", ["tune", "--orders", "0-3"], lambda: corvel.tune(U, 0.01, orders=[0, 1, 2, 3]), "[0, 1, 2, 3]"),
    ("orders", ["tune", "--orders", "2-11"], lambda: corvel.tune(U, 0.01, orders=range(2, 12)), "range(2, 12)"),
    ("gains", ["tune", "--gains", "-1:5"], lambda: corvel.tune(U, 0.01, gains=(-1, 5)), "(-1, 5)"),
    ("gains", ["tune", "--gains", "5:1"], lambda: corvel.tune(U, 0.01, gains=(5, 1)), "(5, 1)"),
]


def run_cli(corvel_sim, tmp_path, args):
    if args[0] == "tune":
        command = [corvel_sim, "tune", write_record(tmp_path / "rec.csv"), "--no-plot"] + args[1:]
    else:
        command = [corvel_sim, write_record(tmp_path / "rec.csv"), "--no-plot", "--out", str(tmp_path / "o.csv")] + args
    return subprocess.run(command, capture_output=True, text=True, cwd=tmp_path)


@pytest.mark.parametrize("field, cli_args, call, value", ROWS, ids=[" ".join(r[1]) for r in ROWS])
def test_each_rule_refuses_the_same_value_in_both_doors_in_their_words(tmp_path, corvel_sim, field, cli_args, call,
                                                                      value):
    rule = _corvel.rule_of(field)
    assert rule.startswith("must be")
    done = run_cli(corvel_sim, tmp_path, cli_args)
    option, typed = cli_args[-2], cli_args[-1]
    assert done.returncode == 2, done.stderr
    assert done.stderr == "corvel-sim: %s: %s %s\n" % (option, typed, rule)
    assert not (tmp_path / "o.csv").exists()
    with pytest.raises(ValueError) as refused:
        call()
    assert str(refused.value) == "%s %s, not %s" % (field, rule, value)


def test_two_fields_that_break_a_rule_together_are_named_by_both_doors(tmp_path, corvel_sim):
    done = run_cli(corvel_sim, tmp_path, ["--noise", "0.1", "--snr", "30"])
    assert done.returncode == 2
    assert done.stderr == "corvel-sim: --noise 0.1 and --snr 30 both set the noise: give one of them\n"
    with pytest.raises(ValueError) as refused:
        corvel.estimate(U, 0.01, 20, 2, noise=0.1, snr=30)
    assert str(refused.value) == "noise=0.1 and snr=30 both set the noise: give one of them"


# The edges of each rule that both doors take.
@pytest.mark.parametrize("cli_args, call", [
    (["--noise", "0"], lambda: corvel.estimate(U, 0.01, 20, 2, noise=0)),
    (["--noise", "0", "--snr", "30"], lambda: corvel.estimate(U, 0.01, 20, 2, noise=0, snr=30)),
    (["--time-tolerance", "0"], lambda: corvel.estimate(U, 0.01, 20, 2, time_tolerance=0)),
    (["tune", "--warmup", "0", "--orders", "1"], lambda: corvel.tune(U, 0.01, warmup=0, orders=[1])),
    (["tune", "--jobs", "1", "--orders", "10"], lambda: corvel.tune(U, 0.01, jobs=1, orders=[10])),
    (["tune", "--gains", "-9:-1", "--orders", "1"], lambda: corvel.tune(U, 0.01, gains=(-9, -1), orders=[1])),
], ids=lambda x: " ".join(x) if isinstance(x, list) else "")
def test_the_edges_each_rule_takes_are_taken_by_both_doors(tmp_path, corvel_sim, cli_args, call):
    done = run_cli(corvel_sim, tmp_path, cli_args)
    assert done.returncode in (0, 1), done.stderr  # 1: a tuning the data refuses, past the checker
    assert "must be" not in done.stderr and "both set" not in done.stderr
    try:
        call()
    except ValueError as e:  # the data's own refusal, never a rule's
        assert "must be" not in str(e) and "both set" not in str(e)


def test_a_record_below_the_doors_names_the_fields_in_each_doors_words(tmp_path, corvel_sim):
    """The time column's rule and the gap's choices, said by the record itself."""
    t = np.r_[0:100, 150:250] * 0.01
    (tmp_path / "stamps.csv").write_text("t,u\n" + "".join("%r,%r\n" % (float(t[k]), float(U[k])) for k in range(200)))
    done = subprocess.run([corvel_sim, str(tmp_path / "stamps.csv"), "--no-plot", "--out", str(tmp_path / "o.csv")],
                          capture_output=True, text=True)
    assert done.returncode == 1 and "(within --time-tolerance 1e-06 of it)" in done.stderr, done.stderr
    with pytest.raises(ValueError) as refused:
        corvel.estimate(U[:200], 0.01, 20, 2, t=t)
    assert "(within time_tolerance=1e-06 of it)" in str(refused.value) and "--" not in str(refused.value)

    gap = U.copy()
    gap[10] = np.nan
    (tmp_path / "gap.csv").write_text("t,u\n" + "".join("%.2f,%s\n" % (k * 0.01, "" if k == 10 else repr(float(gap[k])))
                                                        for k in range(len(gap))))
    done = subprocess.run([corvel_sim, str(tmp_path / "gap.csv"), "--no-plot", "--out", str(tmp_path / "o.csv")],
                          capture_output=True, text=True)
    assert done.returncode == 1 and "--missing hold" in done.stderr, done.stderr
    with pytest.raises(ValueError) as refused:
        corvel.estimate(gap, 0.01, 20, 2, missing="refuse")
    assert "missing='hold'" in str(refused.value) and "--" not in str(refused.value)
