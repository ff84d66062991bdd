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
import inspect  # noqa: E402
import pathlib  # noqa: E402
import re  # noqa: E402

import numpy.typing as npt  # noqa: E402

import hopsim.plot  # noqa: E402

PAGES = pathlib.Path(__file__).parent
DIRECTIVE = re.compile(r"^\.\. (?:auto(?:function|class|data)|currentmodule):: ([\w.]+)", re.M)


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


class Alias:
    """An annotation shown by its name rather than by what it stands for."""

    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


ALIASES = {id(npt.ArrayLike): Alias("numpy.typing.ArrayLike")}


def public_names(app, what, name, obj, options, signature, return_annotation):
    """The compiled core's signatures name its classes as the package exports them, and an
    array-like argument is shown as ArrayLike rather than as the union it stands for."""
    def public(text):
        return text.replace("hopsim._core.", "hopsim.") if text else text

    if what == "function" and signature and "_SupportsArray" in signature:
        found = inspect.signature(obj)
        parameters = [p.replace(annotation=ALIASES.get(id(p.annotation), p.annotation))
                      for p in found.parameters.values()]
        signature = str(found.replace(parameters=parameters,
                                      return_annotation=inspect.Signature.empty))
    return public(signature), public(return_annotation)


def setup(app):
    app.connect("source-read", append_the_rest)
    app.connect("autodoc-process-signature", public_names)
