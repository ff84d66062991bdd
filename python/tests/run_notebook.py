"""Runs a notebook in a fresh kernel, as Jupyter would, and checks what it showed.

    run_notebook.py NOTEBOOK FOLDER

The kernel runs in FOLDER (a scratch folder) on the interpreter that runs this script, Jupyter's
and IPython's own files go there too.  Every cell must run without an error; the codes and the table must have shown
themselves as pictures and HTML, the frame as HTML.
"""

import json
import os
import pathlib
import shutil
import sys

folder = pathlib.Path(sys.argv[2]).resolve()
shutil.rmtree(folder, ignore_errors=True)
folder.mkdir(parents=True)
for variable, name in [("JUPYTER_RUNTIME_DIR", "runtime"), ("JUPYTER_DATA_DIR", "data"),
                       ("JUPYTER_CONFIG_DIR", "config"), ("IPYTHONDIR", "ipython"),
                       ("MPLCONFIGDIR", "matplotlib")]:
    os.environ[variable] = str(folder / name)
# The kernel runs in the scratch folder: the package's path must not depend on where we are.
os.environ["PYTHONPATH"] = os.pathsep.join(
    str(pathlib.Path(entry).resolve()) for entry in os.environ.get("PYTHONPATH", "").split(os.pathsep)
    if entry)
os.environ["PYDEVD_DISABLE_FILE_VALIDATION"] = "1"  # the kernel's debugger, quiet about frozen modules
# The kernel is this interpreter, the one that has hopsim (a venv's, say), not whichever python3
# the system's kernelspec names.
kernel = folder / "data" / "kernels" / "hopsim-run"
kernel.mkdir(parents=True)
(kernel / "kernel.json").write_text(json.dumps({
    "argv": [sys.executable, "-m", "ipykernel_launcher", "-f", "{connection_file}"],
    "display_name": f"Python {sys.version.split()[0]} ({sys.executable})", "language": "python"}))

import nbclient  # noqa: E402
import nbformat  # noqa: E402

notebook = nbformat.read(sys.argv[1], as_version=4)
# One cell more, last, that tells which interpreter ran the notebook.
notebook.cells.append(nbformat.v4.new_code_cell("import sys\nprint(sys.executable)"))
nbclient.NotebookClient(notebook, timeout=120, kernel_name=kernel.name,
                        resources={"metadata": {"path": str(folder)}}).execute()

nbformat.write(notebook, folder / pathlib.Path(sys.argv[1]).name)  # the run, to look at

shown = {}
for cell in notebook.cells:
    if cell.cell_type == "code":
        source = cell.source.strip().splitlines()[-1]
        shown[source] = {kind for output in cell.outputs for kind in output.get("data", {})}
expected = {"code": {"image/png", "text/html"}, "mine": {"image/png", "text/html"},
            "table": {"image/png", "text/html"}, "hopsim.plot.hits(code, mine);": {"image/png"},
            "hopsim.plot.hits(code, mine, periodic=True);": {"image/png"},
            "hopsim.plot.sweep(sweep);": {"image/png"}}
wrong = {cell: sorted(shown.get(cell, ())) for cell, kinds in expected.items()
         if not kinds <= shown.get(cell, set())}
frame = [kinds for cell, kinds in shown.items() if cell.startswith("frame[")]
ran_on = "".join(output.get("text", "") for output in notebook.cells[-1].outputs).strip()
if ran_on != sys.executable:
    sys.exit(f"the notebook ran on {ran_on!r}, not on {sys.executable}")
if wrong or not frame or "text/html" not in frame[0]:
    sys.exit(f"the notebook did not show what it should: {wrong or frame}")
print(f"ran {len(notebook.cells) - 1} cells of {sys.argv[1]} on {sys.executable}")
