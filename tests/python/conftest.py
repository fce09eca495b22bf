# Makes the package importable from the source tree; the libraries come from
# RECREAD_LIB_DIR (set by the test runner to the build's bin folder).
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
