"""The files kelvor-cli writes, opened by the tools their users open them with."""

import json
import os
import shutil
import subprocess

import pytest

CLI = os.environ.get("KELVOR_CLI", "kelvor-cli")
# Set by ./scripts/test, which installs every tool here: a missing tool is then a failure.
REQUIRED = os.environ.get("KELVOR_READERS_REQUIRED") == "1"


def need(condition, what):
    """Skips the test when a reader is not installed, or fails where it must be."""
    if not condition:
        if REQUIRED:
            pytest.fail(f"{what} is not installed")
        pytest.skip(f"{what} is not installed")


def need_module(name):
    try:
        return __import__(name)
    except ImportError:
        need(False, f"the Python module {name}")


def need_program(name):
    need(shutil.which(name) is not None, f"the program {name}")


def kelvor(*args):
    done = subprocess.run([CLI, *args], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done


def field_at(lat, lon, date):
    out = kelvor("field", "--lat", repr(lat), "--lon", repr(lon), "--date", date,
                 "--format", "json").stdout
    return json.loads(out)
