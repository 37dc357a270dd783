#!/usr/bin/env bash
# The README's lines for more than one machine, run here as they are
# written: the GNU parallel line with --sshlogin : (this machine), and the
# Slurm array script with the variables Slurm would set. Every output must
# equal the tool's own batch.
#
#   cluster_lines_test.sh README TOOL SOX DATA_DIR WORK_DIR
set -euo pipefail
readme=$1
tool=$2
sox=$3
data=$4
work=$5

rm -rf "$work"
mkdir -p "$work/in" "$work/tool"
cp "$data/speech_8000.wav" "$work/in/plain.wav"
cp "$data/speech_8000.wav" "$work/in/with space.wav"
cp "$data/speech_44100.wav" "$work/in/fast.wav"
"$sox" "$data/speech_44100.wav" -r 22050 -c 2 "$work/in/stereo.flac"
"$sox" "$data/speech_44100.wav" -r 16000 "$work/in/wide.wav"
"$sox" "$data/speech_8000.wav" -r 11025 -b 24 "$work/in/deep.aiff"
"$sox" "$data/speech_8000.wav" "$work/in/long.wav" repeat 3
find "$work/in" -type f | sort > "$work/inputs.txt"
mapfile -t inputs < "$work/inputs.txt"

"$tool" encode -q -j 2 --output-dir "$work/tool" "${inputs[@]}"

# `quorvel` on PATH, as on the cluster's machines.
mkdir -p "$work/bin"
ln -s "$tool" "$work/bin/quorvel"
export PATH="$work/bin:$PATH"

# The parallel line: this machine for the README's two nodes, chunks of 3
# files so that there are several jobs.
line=$(grep -m1 '^parallel --will-cite' "$readme")
[ -n "$line" ] || { echo "no parallel line in $readme" >&2; exit 1; }
line=${line//--sshlogin 1\/node1,1\/node2/--sshlogin :}
line=${line//-n 256/-n 3}
line=${line//\/shared\/coded/$work/parallel}
line=${line//inputs.txt/$work/inputs.txt}
line=${line//encode.log/$work/encode.log}
mkdir -p "$work/parallel"
(cd "$work" && eval "$line")
diff -r "$work/tool" "$work/parallel"
# Run again: every chunk is done, so nothing runs and nothing changes.
(cd "$work" && eval "$line")
diff -r "$work/tool" "$work/parallel"

# The Slurm script, slices of 3 files, every array task of the README's
# sbatch line run in turn.
sed -n '/^#!\/bin\/bash$/,/^```$/p' "$readme" | sed '$d' > "$work/encode.sbatch"
grep -q 'SLURM_ARRAY_TASK_ID' "$work/encode.sbatch" || {
  echo "no Slurm script in $readme" >&2
  exit 1
}
sed -i -e 's/^per_task=1000$/per_task=3/' -e "s#/shared/coded#$work/slurm#" "$work/encode.sbatch"
array=$(grep -m1 '^sbatch --array=' "$readme")
array=${array#sbatch --array=0-}
array=${array% encode.sbatch}
array=${array//1000/3}
array=${array//999/2}
last=$(cd "$work" && eval "echo $array")
[ "$last" -eq 2 ] || { echo "the sbatch line gives tasks 0-$last for 7 files" >&2; exit 1; }
mkdir -p "$work/slurm"
for task in $(seq 0 "$last"); do
  (cd "$work" && SLURM_ARRAY_TASK_ID=$task SLURM_CPUS_PER_TASK=2 bash encode.sbatch)
done
diff -r "$work/tool" "$work/slurm"
echo "parallel and Slurm outputs equal the tool's batch: ${#inputs[@]} files"
