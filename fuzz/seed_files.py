"""Writes a seed generator's named inputs into a corpus folder of fuzz/corpus/."""

import os
import sys


def write_seeds(seeds, corpus_name):
    """Writes each named seed; the folder is the first argument, else fuzz/corpus/<corpus_name>."""
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "corpus", corpus_name)
    os.makedirs(out_dir, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
