"""Recordings as MNE-Python raw objects, read on demand through the reading
core as MNE's own readers read their formats.

``read_raw(fname)`` gives an ``mne.io.BaseRaw`` whose segments are read from
the file when MNE asks for them (``get_data``, plotting, epoching a window);
``preload=True`` reads every channel into memory at once. Its channels are
the recording's (the time column becomes MNE's time axis): a text
recording's by the names of its data file's lines, a binary recording's
"channel_1", "channel_2", ... unless ``ch_names`` gives others. ``sfreq`` is
the binary recording's base rate or 1e6 / the text recording's sampling
interval; the first sample is at time 0 and ``meas_date`` is None, since
neither kind of recording tells when it was made.

The values are passed as the recording holds them, without any unit
scaling: MNE takes EEG, EOG and the like in volts, so a recording in
microvolts mapped to such types needs its values multiplied by 1e-6.
Every channel is of type "misc" unless ``ch_types`` maps it.
"""

import os

import mne
import numpy as np
from mne.io import BaseRaw

from . import _results, recording as _recording


def _channel_types(ch_types, names):
    if isinstance(ch_types, str):
        return [ch_types] * len(names)
    if isinstance(ch_types, dict):
        unknown = sorted(set(ch_types) - set(names))
        if unknown:
            raise ValueError("ch_types names channels the recording does not have: %s" % ", ".join(unknown))
        return [ch_types.get(name, "misc") for name in names]
    types = list(ch_types)
    if len(types) != len(names):
        raise ValueError("ch_types has %d entries for %d channels" % (len(types), len(names)))
    return types


def _unique(names):
    # As MNE's own readers do: running numbers for duplicate names, with a warning.
    from mne.io.meas_info import _unique_channel_names
    return _unique_channel_names(list(names))


class RawRecording(BaseRaw):
    """A binary or text recording as an MNE raw object; see read_raw."""

    def __init__(self, fname, preload=False, ch_names=None, ch_types="misc", verbose=None):
        with _recording.open(fname) as opened:
            rows, channels = opened.shape[0], opened.shape[1] - 1
            if ch_names is None:
                names = list(opened._labels())
            else:
                names = [str(name) for name in ch_names]
                if len(names) != channels:
                    raise ValueError("ch_names has %d names for %d channels" % (len(names), channels))
            if rows == 0:
                raise ValueError("%s holds no samples" % opened.path)
            # MNE keeps the time of every sample, and with preload every sample.
            _results.checked(rows, 1 + (channels if preload is True else 0),
                             "read it on demand (preload=False)" if preload is True else
                             "MNE keeps the time of every sample: read it in windows (recread.open(fname).windows())")
            opened._warn_for(range(1, channels + 1), stacklevel=3)
            sfreq = opened.sampling_rate
            extras = {"kind": opened.kind, "path": opened._absolute, "channels": channels,
                      "state": opened._segment_state()}
            shown = os.path.abspath(opened.path)
        names = _unique(names)
        info = mne.create_info(names, sfreq, _channel_types(ch_types, names))
        super().__init__(info, preload, first_samps=(0,), last_samps=(rows - 1,), filenames=(shown,),
                         raw_extras=[extras], orig_format="double", verbose=verbose)
        # What reopens it, as MNE keeps for its own readers.
        self._init_kwargs = {"fname": fname, "preload": preload, "ch_names": ch_names, "ch_types": ch_types,
                             "verbose": verbose}

    def _read_segment_file(self, data, idx, fi, start, stop, cals, mult):
        """Samples start .. stop - 1 of the channels idx into data, as
        MNE's readers do: times cals, or mult applied (projection)."""
        extras = self._raw_extras[fi]
        channels = np.arange(extras["channels"])[idx]
        # MNE's array is not touched yet: what it will take is checked before the core fills it.
        _results.checked(stop - start, len(channels), "read it on demand in pieces (get_data(start=, stop=))")
        if mult is None:
            _recording.read_segment(extras["kind"], extras["path"], channels, start, stop, data, extras["state"])
            data *= cals
        else:
            block = np.empty((len(channels), stop - start), dtype=np.float64)
            _recording.read_segment(extras["kind"], extras["path"], channels, start, stop, block, extras["state"])
            data[:] = mult @ block


def read_raw(fname, preload=False, ch_names=None, ch_types="misc", verbose=None):
    """The recording at fname (binary, or a text recording's header) as an
    mne.io.BaseRaw read on demand; preload=True reads it whole now.
    ch_names: the channels' names (default: the data file's names, or
    "channel_N" for a binary recording); ch_types: one type for all, one per
    channel, or a dict from names to types (others "misc")."""
    return RawRecording(fname, preload=preload, ch_names=ch_names, ch_types=ch_types, verbose=verbose)
