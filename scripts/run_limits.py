"""The bounds every run of a program of the tool chain keeps, whatever its
input, and the check of one run's measures against them; shared by the
by-hand limit scripts."""

MAX_CPU_S = 10.0
MAX_BYTES = 100_000_000
MAX_RSS_KB = 1_000_000


def over_limits(cpu, written, rss_kb):
    """The bounds a run passed, each named with its measure: CPU seconds,
    bytes written and peak resident memory in KB."""
    over = []
    if cpu > MAX_CPU_S:
        over.append(f"CPU {cpu:.1f} s")
    if written > MAX_BYTES:
        over.append(f"bytes {written}")
    if rss_kb > MAX_RSS_KB:
        over.append(f"memory {rss_kb} KB")
    return over
