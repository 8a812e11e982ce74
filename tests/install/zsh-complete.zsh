# Prints, one a line, what zsh's completion offers for a command line, as an interactive zsh
# with the given completion folder in its fpath would offer it after a Tab.
#   zsh -f zsh-complete.zsh <completion folder> <command line>
# The offers are caught where they are added: a compadd that prints each match (unquoted) and
# then adds it as usual.
zmodload zsh/zpty
zpty shell zsh -f -i
zpty -w shell "PS1=''; PROMPT2=''; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a __hits; builtin compadd -A __hits "$@"; local h
  for h in $__hits; do print -r -- "<<offer:${(Q)h}>>"; done
  builtin compadd "$@"
}'
# The markers are quoted apart, so that the shell's echo of a command never matches them.
zpty -w shell "zstyle ':completion:*' menu no; bindkey '^I' complete-word; print -r -- '<<'ready'>>'"
zpty -r -m shell line '*<<ready>>*'
zpty -w -n shell "$2"$'\t'
zpty -w -n shell $'\C-u'
zpty -w shell "print -r -- '<<'done'>>'"
while zpty -r shell line; do
  [[ $line == *'<<done>>'* ]] && break
  rest=$line
  while [[ $rest == *'<<offer:'*'>>'* ]]; do
    rest=${rest#*<<offer:}
    print -r -- ${rest%%>>*}
    rest=${rest#*>>}
  done
done
zpty -d shell
