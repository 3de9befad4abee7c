"""Calls the installed shared library through ctypes: converts IMAGE and compares the
output with EXPECTED; a damaged header must fail as the header failure.

    python3 convert.py LIBKESTREL.so.1 IMAGE EXPECTED
"""
import ctypes
import sys

FAILURE_HEADER = 6


class Options(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t), ("input", ctypes.c_char_p), ("output", ctypes.c_char_p),
        ("format", ctypes.c_int), ("dry_run", ctypes.c_bool), ("quiet", ctypes.c_bool),
        ("keep_rate", ctypes.c_bool), ("fm_per_track", ctypes.c_bool),
        ("duplicates", ctypes.c_int), ("remove_flags", ctypes.c_uint),
        ("highest_sector", ctypes.c_long), ("quiet_warnings", ctypes.c_uint),
        ("trace", ctypes.c_uint), ("trace_low", ctypes.c_uint), ("trace_high", ctypes.c_uint),
        ("data_budget", ctypes.c_uint64), ("list", ctypes.c_bool), ("files", ctypes.c_bool),
    ]


class Result(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t), ("status", ctypes.c_int), ("failure", ctypes.c_int),
        ("message", ctypes.c_char_p), ("error_number", ctypes.c_int),
        ("created", ctypes.c_bool), ("output", ctypes.c_char_p), ("input", ctypes.c_char_p),
        ("tracks", ctypes.c_uint32), ("sectors", ctypes.c_uint32), ("removed", ctypes.c_uint32),
        ("consumed", ctypes.c_uint64),
        ("image", ctypes.POINTER(ctypes.c_uint8)), ("image_size", ctypes.c_size_t),
        ("console", ctypes.POINTER(ctypes.c_char)), ("console_size", ctypes.c_size_t),
        ("report", ctypes.POINTER(ctypes.c_char)), ("report_size", ctypes.c_size_t),
    ]


def convert(lib, image, name):
    options = Options()
    lib.kestrel_options_init(ctypes.byref(options))
    # The library writes its own struct's size: a mirror of another size would be overrun.
    assert options.size == ctypes.sizeof(Options), \
        "kestrel_options is %d bytes, its mirror here %d" % (options.size, ctypes.sizeof(Options))
    options.input = name
    result = Result()
    result.size = ctypes.sizeof(Result)
    lib.kestrel_convert(image, len(image), ctypes.byref(options), ctypes.byref(result))
    out = {
        "status": result.status,
        "failure": result.failure,
        "failure_name": lib.kestrel_failure_name(result.failure).decode(),
        "message": result.message.decode() if result.message else None,
        "output": result.output.decode() if result.output else None,
        "summary": (result.tracks, result.sectors, result.removed),
        "image": ctypes.string_at(result.image, result.image_size) if result.image else b"",
        "console": ctypes.string_at(result.console, result.console_size).decode("latin-1"),
    }
    lib.kestrel_result_free(ctypes.byref(result))
    return out


def main():
    lib = ctypes.CDLL(sys.argv[1])
    lib.kestrel_version.restype = ctypes.c_char_p
    lib.kestrel_failure_name.restype = ctypes.c_char_p
    lib.kestrel_convert.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p,
                                    ctypes.c_void_p]
    image = open(sys.argv[2], "rb").read()
    expected = open(sys.argv[3], "rb").read()
    print("library", lib.kestrel_version().decode())

    good = convert(lib, image, b"sample.td0")
    print("sample.td0: status %d (%s), %d bytes of %s, %d tracks, %d sectors, %d removed"
          % ((good["status"], good["failure_name"], len(good["image"]), good["output"])
             + good["summary"]))
    assert good["status"] == 0 and good["image"] == expected, "the sample must convert alike"

    damaged = bytearray(image)
    damaged[2] ^= 0x01
    bad = convert(lib, bytes(damaged), b"damaged.td0")
    print("damaged.td0: status %d (%s): %s" % (bad["status"], bad["failure_name"], bad["message"]))
    assert bad["failure"] == FAILURE_HEADER and bad["message"] == "Header CRC failure"
    assert bad["console"] == "Header CRC failure"
    print("ok")


main()
