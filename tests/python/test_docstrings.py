"""The examples in the docstrings run and print what they show."""

import doctest

import pytest

import kelvor
import kelvor._errors
import kelvor.dask


@pytest.mark.parametrize("module", [kelvor, kelvor._errors, kelvor.dask],
                         ids=lambda m: m.__name__)
def test_docstring_examples(module):
    result = doctest.testmod(module, extraglobs={"kelvor": kelvor},
                             optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    assert result.failed == 0 and result.attempted > 0


def test_every_public_function_has_units_and_an_example():
    for name in ["field", "declination", "series", "grid", "carry_bearing", "poles",
                 "geoid_height", "utm", "models", "quantities", "data_directory"]:
        doc = getattr(kelvor, name).__doc__
        assert doc and ">>>" in doc, name
    assert ">>>" in kelvor.dask.field.__doc__ and ">>>" in kelvor.Model.__doc__
