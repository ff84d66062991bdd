"""Prints the directory under an install prefix where that prefix's Python finds packages.

For the user base (``--prefix ~/.local``) that is the user site; for a prefix whose
site directory is on this interpreter's path (Debian's /usr/local/lib/python3.X/dist-packages)
that directory; otherwise the standard layout under the prefix, which PYTHONPATH must name.
"""
import os
import site
import sys
import sysconfig

prefix = os.path.realpath(os.path.expanduser(sys.argv[1]))
if prefix == os.path.realpath(site.getuserbase()):
    print(site.getusersitepackages())
    sys.exit(0)
for directory in site.getsitepackages():
    if os.path.realpath(directory).startswith(prefix + os.sep + "lib"):
        print(directory)
        sys.exit(0)
print(sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix}))
