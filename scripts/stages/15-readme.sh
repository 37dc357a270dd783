# The README's commands as written: the Targets table's configure commands,
# and the blocks marked `sh checked` run whole, in a copy of the tree
# (about 20 s on four cores).
echo "== README commands"
jobs=$jobs ./scripts/check-readme.sh
