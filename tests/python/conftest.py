"""Shared helpers: the built kelvor-cli, run on the same points as the module."""

import json
import math
import os
import subprocess

import numpy as np
import pytest
from hypothesis import settings

# No example database written into the source tree: every run draws afresh.
settings.register_profile("kelvor", database=None)
settings.load_profile("kelvor")

CLI = os.environ.get("KELVOR_CLI", "kelvor-cli")

import kelvor  # noqa: E402  (the build tree's package, on PYTHONPATH)

ELEMENTS = [q["name"] for q in kelvor.quantities()]


def run_cli(*args, input_text=None):
    """kelvor-cli's JSON output: its objects, one per line."""
    done = subprocess.run([CLI, "--format", "json", *args], input=input_text, text=True,
                          capture_output=True, timeout=120)
    if done.returncode != 0:
        raise RuntimeError(f"kelvor-cli {' '.join(args)} failed: {done.stderr.strip()}")
    return [json.loads(line) for line in done.stdout.splitlines() if line.strip()]


def cli_error(*args, input_text=None):
    done = subprocess.run([CLI, *args], input=input_text, text=True, capture_output=True,
                          timeout=120)
    assert done.returncode != 0, done.stdout
    return done.stderr.strip()


def batch_csv(lat, lon, height, dates):
    """A batch input of one row per point; floats in their shortest exact form."""
    rows = ["lat,lon,height,date"]
    for a, b, h, d in zip(lat, lon, height, dates):
        cell = d if isinstance(d, str) else repr(float(d))
        rows.append(f"{float(a)!r},{float(b)!r},{float(h)!r},{cell}")
    return "\n".join(rows) + "\n"


def cli_batch(lat, lon, height, dates, *options):
    return run_cli("batch", *options, input_text=batch_csv(lat, lon, height, dates))


def value(record, key):
    v = record[key]
    return math.nan if v is None else float(v)


def assert_same_as_cli(result, records, keys=None):
    """Every element of every point equal to the CLI's to the last bit (NaN where it has null)."""
    keys = keys or ELEMENTS
    for key in keys:
        mine = np.asarray(result[key], dtype=np.float64).ravel()
        theirs = np.array([value(r, key) for r in records], dtype=np.float64)
        same = (mine == theirs) | (np.isnan(mine) & np.isnan(theirs))
        if not same.all():
            i = int(np.flatnonzero(~same)[0])
            pytest.fail(f"{key} at point {i}: module {mine[i]!r}, kelvor-cli {theirs[i]!r}")
    models = np.asarray(result["model"], dtype=object).ravel()
    assert list(models) == [r["model"]["key"] for r in records]
