# The documentation site of the Python package: the pages here and the
# docstrings of the package they pull in.  Built with
#   python3 -m sphinx -W -b html python/docs OUT   (and -b doctest for the examples)
# with the package on the path (PYTHONPATH=build/python).
import hopsim

project = "hopsim"
author = "the hopsim developers"
release = version = hopsim.__version__

extensions = ["sphinx.ext.autodoc", "sphinx.ext.doctest", "numpydoc"]

# Every function's Examples section runs in the doctest build, against the
# package as imported; the pictures draw without a display.
doctest_global_setup = """
import matplotlib
matplotlib.use("Agg")
import numpy as np
import hopsim
import hopsim.plot
"""
autodoc_member_order = "bysource"
numpydoc_show_class_members = False
numpydoc_validation_checks = set()

html_theme = "alabaster"
html_static_path = []
exclude_patterns = []
