"""``python3 -m hopsim``: the package's long computations from the shell (see hopsim.cli)."""

import os
import sys

from .cli import main

status = main()
if status in (130, 143):
    # Stopped by a signal with the checkpoint saved: the threads still computing pieces are not
    # awaited.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)
sys.exit(status)
