"""Writes the recordings that the Windows readers must read exactly as the
Linux ones do, and the lists of calls on them (tests/windows/reader_dump.cpp).

    make_comparison_files.py FOLDER RECGEN

FOLDER gets the recordings and calls-jump.txt and calls-exception.txt (the
same calls, the host ending failed calls by a jump or by an exception).
RECGEN is the Linux build's recgen, for a realistic recording of each kind.
"""
import os
import struct
import subprocess
import sys


def binary_recording(channels, divisor=75, gap=b"\xa5\x5a", header_fill=0):
    """channels: (width code, divider a, divider b, data bytes); blocks follow each other."""
    header = bytearray([header_fill]) * 36
    header[7] = len(channels)
    header[20:22] = struct.pack(">H", divisor)
    table = bytearray()
    data = bytearray()
    for code, a, b, block in channels:
        descriptor = bytearray(40)
        descriptor[11] = code
        descriptor[12] = a
        descriptor[14] = b
        descriptor[24:28] = struct.pack(">I", len(data))
        descriptor[28:32] = struct.pack(">I", len(block))
        table += descriptor
        data += block
    return bytes(header + table + gap + data)


def control_bytes(length, phase):
    """Bytes that text mode would change: end of file (0x1A), carriage return, line feed."""
    pattern = b"\x1a\r\n\x1a\r\r\n\n"
    return bytes(pattern[(i + phase) % len(pattern)] for i in range(length))


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def main():
    folder, recgen = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    subprocess.run([recgen, "bin", os.path.join(folder, "rec.bin"), "--channels", "12", "--rows", "300000"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([recgen, "text", os.path.join(folder, "rec.hdr"), "--channels", "16", "--points", "20000"],
                   check=True, stdout=subprocess.DEVNULL)

    # Every sample, the gap and the header's spare bytes made of 0x1A, CR and LF.
    control = binary_recording([(0, 1, 1, control_bytes(4000, 0)), (1, 2, 1, control_bytes(4000, 3)),
                                (2, 1, 3, control_bytes(4000, 5)), (1, 4, 2, control_bytes(998, 1))],
                               gap=b"\x1a\r", header_fill=0x1A)
    write(folder, "control.bin", control)
    write(folder, "Messung_\u00e4\u00f6\u00fc.bin", control)

    # Over 2 GiB, sparse: a block beyond 2^31 bytes and the file's end at 2.4 GB.
    head = binary_recording([(1, 1, 1, b"")])
    far = 2_300_000_000
    descriptor = bytearray(head[36:76])
    descriptor[24:28] = struct.pack(">I", far - len(head))
    descriptor[28:32] = struct.pack(">I", 4000)
    with open(os.path.join(folder, "large.bin"), "wb") as out:
        out.write(head[:36] + descriptor + head[76:78])
        out.seek(far)
        out.write(bytes((i * 7) % 256 for i in range(4000)))
        out.truncate(2_400_000_000)

    # Damaged recordings: each of the readers' fatal errors on the way.
    write(folder, "short-header.bin", control[:20])
    write(folder, "short-table.bin", control[:36 + 40 * 2])
    write(folder, "width-code.bin", binary_recording([(1, 1, 1, b"\0\1"), (5, 1, 1, b"\0\1")]))
    write(folder, "cut-block.bin", control[:-1500])

    # A text recording with Windows line ends, 0x1A inside a name and tokens that read in unusual ways.
    data = (b"Fp1 1 2,5 -3 1e3 \r\n"
            b"Fp\x1a2 -. --1 -+1 0x10 inf nan 1,5e-2 \r\n"
            b" 9 8 7\t6 \r\n"
            b"C3 1e400 -1e400 4.9e-324 .5 5. \r\n")
    write(folder, "windows.dat", data)
    write(folder, "windows.hdr", b"[Common]\r\nDataFile=windows.dat\r\nNumberOfChannels=3\r\nDataPoints=6\r\n"
                                 b"SamplingInterval=250\r\n")
    write(folder, "R\u00f6hre.hdr", b"DataFile=windows.dat\nNumberOfChannels=3\nDataPoints=6\nSamplingInterval=250\n")
    write(folder, "no-points.hdr", b"DataFile=windows.dat\nNumberOfChannels=3\nSamplingInterval=250\n")
    write(folder, "no-data-file.hdr", b"DataFile=missing.dat\nNumberOfChannels=3\nDataPoints=6\nSamplingInterval=250\n")

    calls = []
    for recording in ("rec.bin", "control.bin", "Messung_\u00e4\u00f6\u00fc.bin", "large.bin", "cut-block.bin",
                      "short-header.bin", "short-table.bin", "width-code.bin", "missing.bin"):
        calls.append(f"binrec-info\t{recording}")
        calls.append(f"binrec-read\t{recording}\t-")
        calls.append(f"binrec-window\t{recording}\t17\t555")
    calls += ["binrec-window\trec.bin\t299990\t100", "binrec-window\trec.bin\t-1\t5",
              "binrec-read\trec.bin\trec.bin", "binrec-read\tcontrol.bin\tcontrol-{}.mat",
              "binrec-read\trec.bin\trec-{}.mat"]
    for header in ("rec.hdr", "windows.hdr", "R\u00f6hre.hdr", "no-points.hdr", "no-data-file.hdr", "missing.hdr"):
        calls.append(f"txtrec-read\t{header}\t-\t-")
    calls += ["txtrec-read\twindows.hdr\t-\tC3:Fp1", "txtrec-read\twindows.hdr\twindows.dat\t-",
              "txtrec-read\trec.hdr\ttext-{}.mat\t-"]
    for mode in ("jump", "exception"):
        lines = [f"{mode}\t{call}" for call in calls]
        lines.append(f"{mode}+compressed\tbinrec-read\trec.bin\tcompressed-{{}}.mat")
        with open(os.path.join(folder, f"calls-{mode}.txt"), "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
