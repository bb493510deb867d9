#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# voice_figures.sh [--png DIR] FILE.wav...: the figures that judge the announcer's calls.
#
# For each file: its length; its pitch range in semitones (Praat's pitch
# track, 100-500 Hz, every 5 ms); the final "s" against the vowel before it
# (the loudest 20 ms of the band above 4 kHz in the last stretch where that
# band is within 10 dB of its loudest, against the loudest 20 ms of the whole
# band in the 300 ms before it); the loudness the data set balances its
# effects by (the mean power of the 20 ms windows within 20 dB of the
# loudest, after a 120 Hz one-pole high-pass) and the peak. With --png, a
# spectrogram and a pitch track of each go to DIR. Needs sox and praat, and
# gnuplot for --png; the build needs none of them.
set -e
png=
if [ "$1" = --png ]; then png=$2; mkdir -p "$png"; shift 2; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/pitch.praat" <<'EOF'
form Pitch
  sentence file
endform
Read from file: file$
To Pitch: 0.005, 100, 500
n = Get number of frames
for i to n
  t = Get time from frame number: i
  f = Get value in frame: i, "Hertz"
  if f <> undefined
    appendInfoLine: fixed$(t, 3), " ", fixed$(f, 1)
  endif
endfor
EOF
for f in "$@"; do
    name=$(basename "$f" .wav)
    praat --run "$work/pitch.praat" "$(realpath "$f")" > "$work/pitch"
    pitch=$(awk '{ st = 12 * log($2 / 100) / log(2); if (NR == 1 || st < lo) lo = st; if (NR == 1 || st > hi) hi = st }
                 END { printf "%.1f semitones", hi - lo }' "$work/pitch")
    sox "$f" -t dat - | tr -d '\r' | grep -v '^;' > "$work/full"
    sox "$f" -t dat - sinc 4000 | tr -d '\r' | grep -v '^;' > "$work/high"
    figures=$(paste "$work/full" "$work/high" | awk -v rate="$(soxi -r "$f")" '
        function db(p) { return 10 * log(p + 1e-12) / log(10) }
        {
            v[NR] = $2; h[NR] = $4
            if (NR > 1) out = a * (out + $2 - last); else a = 1 / (1 + 2 * 3.14159265 * 120 / rate)
            last = $2; sum += out * out; peak = ($2 > peak ? $2 : (-$2 > peak ? -$2 : peak))
            if (NR % int(rate / 50) == 0) { win[++wins] = sum / int(rate / 50); sum = 0 }
        }
        END {
            size = int(rate / 50); hop = int(rate / 200)
            for (i = 1; i + size <= NR; i += hop) {
                k++; fp = hp = 0
                for (j = i; j < i + size; j++) { fp += v[j] * v[j]; hp += h[j] * h[j] }
                full[k] = fp / size; high[k] = hp / size; if (high[k] > top) top = high[k]
            }
            for (end = k; high[end] < top / 10; end--);
            for (start = end; start > 1 && high[start - 1] >= top / 10; start--);
            for (i = start; i <= end; i++) if (high[i] > s) s = high[i]
            for (i = start - int(0.3 * rate / hop); i < start; i++) if (i >= 1 && full[i] > vowel) vowel = full[i]
            for (i = 1; i <= wins; i++) if (win[i] > loudest) loudest = win[i]
            for (i = 1; i <= wins; i++) if (win[i] >= loudest / 100) { gated += win[i]; n++ }
            printf "%.2f s, final s %.1f dB against the vowel, loudness %.1f dB, peak %.1f dB", NR / rate, db(s) - db(vowel),
                   db(gated / n), 2 * db(peak)
        }')
    echo "$name: pitch over $pitch; $figures"
    if [ -n "$png" ]; then
        sox "$f" -n spectrogram -x 700 -y 257 -z 75 -t "$name" -o "$png/$name-spectrogram.png"
        gnuplot -e "set terminal png size 700,300; set output '$png/$name-pitch.png'; set yrange [0:24];
                    set xlabel 'seconds'; set ylabel 'semitones over 100 Hz'; set grid;
                    plot '$work/pitch' using 1:(12 * log(\$2 / 100) / log(2)) with points pt 7 ps 0.5 title '$name'"
    fi
done
