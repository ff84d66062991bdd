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


# Every public name of the package gets documented: the names that no page
# lists yet (the code search's, the link simulation's, as they join the
# package) are appended to the page "more".
import pathlib  # noqa: E402
import re  # noqa: E402

import hopsim.plot  # noqa: E402

PAGES = pathlib.Path(__file__).parent
DIRECTIVE = re.compile(r"^\.\. (?:auto(?:function|class|data)|currentmodule):: (\S+)", re.M)


def documented_names() -> set:
    names = set()
    for page in PAGES.glob("*.rst"):
        module = "hopsim"
        for found in DIRECTIVE.finditer(page.read_text()):
            if found.group(0).startswith(".. currentmodule"):
                module = found.group(1)
            else:
                name = found.group(1)
                names.add(name if name.startswith("hopsim.") else f"{module}.{name}")
    return names


def undocumented_directives() -> list:
    documented = documented_names()
    directives = []
    for module in (hopsim, hopsim.plot):
        for name in module.__all__:
            full = f"{module.__name__}.{name}"
            if name.startswith("__") or full in documented:
                continue
            value = getattr(module, name)
            kind = "class" if isinstance(value, type) else "function" if callable(value) else "data"
            directives.append(f".. auto{kind}:: {full}")
    return directives


def append_the_rest(app, docname, source):
    if docname == "more":
        directives = undocumented_directives()
        if directives:
            source[0] += "\n\n" + "\n".join(directives) + "\n"


def setup(app):
    app.connect("source-read", append_the_rest)
