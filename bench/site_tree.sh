# Sourced by the compare scripts; needs SHARED_BENCH (the bench kit).

# site_tree SCRATCH PRESET: sets TREE to SCRATCH/PRESET, made first with the
# bench kit's gen_site.py when missing. Generated under a temporary name and
# moved into place, so that a run that starts meanwhile never sees half a
# tree, and one made by someone else is kept.
site_tree() {
  mkdir -p "$1"
  TREE=$1/$2
  if [ ! -d "$TREE" ]; then
    local tmp
    tmp=$(mktemp -d "$TREE.tmpXXXXXX")
    python3 "$SHARED_BENCH/gen_site.py" "$tmp" --preset "$2" >"$tmp.json"
    if mv -T "$tmp" "$TREE" 2>/dev/null; then mv "$tmp.json" "$TREE.json"; else rm -rf "$tmp" "$tmp.json"; fi
  fi
}

# A command (hyperfine's --prepare runs it too) that waits until the undo
# store has freed the files of earlier runs in the background, so that no
# run's freeing falls into another command's time.
UNDO_FREED='while ls -d "$XDG_STATE_HOME"/orvane/undo-trash-* >/dev/null 2>&1; do sleep 0.05; done'
