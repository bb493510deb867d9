#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# Packs the game's data set (kivo-mkdata's output) into the one file the web
# page fetches, kivo.data: a text head that names each file with its size
# and CRC-32, a blank line, then the files' bytes one after another. The page
# checks every file against the head before the game may read it.
#
#   web/pack_data.py DATA_DIR OUT_FILE
import os
import sys
import zlib

MAGIC = 'kivo-data 1'


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: pack_data.py DATA_DIR OUT_FILE')
    data_dir, out = sys.argv[1], sys.argv[2]
    names = sorted(n for n in os.listdir(data_dir)
                   if not n.startswith('.') and os.path.isfile(os.path.join(data_dir, n)))
    if not names:
        sys.exit(f'pack_data.py: no data files in {data_dir}')
    blobs = []
    head = [MAGIC]
    for name in names:
        if any(c.isspace() for c in name):
            sys.exit(f'pack_data.py: a data file name with a space: {name!r}')
        with open(os.path.join(data_dir, name), 'rb') as f:
            blob = f.read()
        blobs.append(blob)
        head.append(f'{name} {len(blob)} {zlib.crc32(blob):08x}')
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    tmp = out + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(('\n'.join(head) + '\n\n').encode('ascii'))
        for blob in blobs:
            f.write(blob)
    os.replace(tmp, out)


if __name__ == '__main__':
    main()
