"""Prints what h5py finds in an EEGLAB dataset saved as a MAT-file 7.3 (whose
struct arrays Octave's loader cannot read), in the lines the Octave checks of
tools_exchange_test.cpp print for a Level 5 one: the scalars, times, channel
labels, events, then EEG.data(:) as hex doubles.

usage: read_eeglab73.py FILE
"""
import struct
import sys

import h5py
import numpy as np


def text(dataset):
    if dataset.attrs.get("MATLAB_empty", 0):
        return ""
    return "".join(map(chr, np.asarray(dataset[()]).ravel()))


def number(dataset):
    return float(np.asarray(dataset[()]).ravel()[0])


def structs(file, group, field):
    """The values of field in each element of the struct array group: references to datasets, or, in a
    1 x 1 struct, the dataset itself."""
    values = group[field]
    if values.dtype != h5py.ref_dtype:
        return [values]
    return [file[reference] for reference in np.asarray(values[()]).ravel()]


with h5py.File(sys.argv[1], "r") as f:
    eeg = f["EEG"]
    data = np.asarray(eeg["data"][()])  # pnts x nbchan: MATLAB's nbchan x pnts, column-major
    times = np.asarray(eeg["times"][()]).ravel()
    print("%d %d %d %.17g %.17g %.17g %d %d %d %s" % (
        number(eeg["nbchan"]), number(eeg["trials"]), number(eeg["pnts"]), number(eeg["srate"]),
        number(eeg["xmin"]), number(eeg["xmax"]), times.size, eeg["data"].attrs["MATLAB_class"] == b"double",
        data.shape == (number(eeg["pnts"]), number(eeg["nbchan"])), text(eeg["ref"])))
    print("%.17g %.17g" % (times[1], times[-1]))
    print("".join(text(label) + "|" for label in structs(f, eeg["chanlocs"], "labels")))
    events = eeg["event"]
    if isinstance(events, h5py.Group):
        kinds, latencies = structs(f, events, "type"), structs(f, events, "latency")
        print("".join("%s at %d|" % (text(k), number(t)) for k, t in zip(kinds, latencies)), end="")
        print("%d events" % len(kinds))
    else:
        print("0 events")
    for value in data.ravel():
        print("%016x" % struct.unpack("<Q", struct.pack("<d", value))[0])
