#!/usr/bin/env bash
# Numbers that do not convert, in option values and in table cells, across
# the tools: each run ends 1 with one message that names the option, or the
# file, line and column, around the conversion's own text.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

classify_data="$TESTDATA/classify"
inputs=("$classify_data/isoforms.gtf" "$classify_data/annotation.gtf" "$classify_data/genome.fa")

# Option values, in a table: tool, option, value, the message's tail.
while IFS='|' read -r tool option value tail; do
    [ -n "$tool" ] || continue
    case "$tool" in
        classify) args=("${inputs[@]}") ;;
        *) args=(x_classification.txt) ;;
    esac
    run "$tool" "--$option" "$value" "${args[@]}"
    error_is "$tool --$option '$value'" \
        "tarsel $tool ERROR: invalid value '$value' for option '$option': $tail"
done <<'CASES'
classify|window|abc|not a number (allowed: a whole number)
classify|window|99999999999999999999|out of range (allowed: a whole number)
classify|polya-search-distance|k|not a number (allowed: a whole number)
classify|min-ref-length||[hxcopper] string utility ERROR: cannot convert empty string to number. (allowed: a whole number)
classify|num-threads|many|not a number (allowed: a whole number, 0 or more)
classify|num-threads|2.5|not a whole number (allowed: a whole number, 0 or more)
classify|window|10.5|not a whole number (allowed: a whole number)
filter|polya-percent|x|not a number (allowed: a number)
filter|min-cov|e5|[hxcopper] string utility ERROR: cannot convert string 'e5' to number (allowed: a whole number)
report|sub-sample-increment|xyz|not a number (allowed: a whole number)
classify|num-threads|2.5e0|not a whole number (allowed: a whole number, 0 or more)
classify|window|1ex|'ex' follows the number (allowed: a whole number)
classify|window|7even|'even' follows the number (allowed: a whole number)
classify|num-threads|3 threads|'threads' follows the number (allowed: a whole number, 0 or more)
classify|min-ref-length|1e3x|'x' follows the number (allowed: a whole number)
filter|polya-percent|nan5|not a finite number (allowed: a number)
filter|polya-percent|0.6x0|'x0' follows the number (allowed: a number)
report|sub-sample-increment|0x10|'x10' follows the number (allowed: a whole number)
classify|num-threads|7k |white space follows the multiplier 'k' (allowed: a whole number, 0 or more)
filter|polya-percent|0.5k |white space follows the multiplier 'k' (allowed: a number)
classify|num-threads|2kk|'kk' is more than one multiplier (allowed: a whole number, 0 or more)
classify|window|9MM|'MM' is more than one multiplier (allowed: a whole number)
filter|max-distance|3Gm|'Gm' is more than one multiplier (allowed: a whole number)
filter|polya-percent|0.5kM|'kM' is more than one multiplier (allowed: a number)
CASES

# Values of the right form that the setting cannot take: a negative count,
# length, distance or fraction, and an argument beyond those a tool takes.
# Each names the option or argument and what is allowed, the option and its
# value as they were typed.
while IFS='|' read -r tool arguments message; do
    [ -n "$tool" ] || continue
    read -r -a args <<<"$arguments"
    case "$tool" in
        classify) args=("${inputs[@]}" "${args[@]}") ;;
    esac
    run "$tool" "${args[@]}"
    error_is "$tool $arguments" "tarsel $tool ERROR: $message"
done <<'CASES'
classify|--min-ref-length -5|invalid value '-5' for option 'min-ref-length' (allowed: a whole number, 0 or more)
classify|--window=-1|invalid value '-1' for option 'window' (allowed: a whole number, 0 or more)
classify|--polya-search-distance -5|invalid value '-5' for option 'polya-search-distance' (allowed: a whole number, 0 or more)
classify|extra.gtf|Unexpected argument 'extra.gtf': the arguments are isoforms.gff, annotations.gtf and reference.fa. See --help for usage.
filter|-a -3 x_classification.txt|invalid value '-3' for option 'a' (allowed: a number, 0 or more)
filter|-a -1e3 x_classification.txt|invalid value '-1e3' for option 'a' (allowed: a number, 0 or more)
filter|--polya-percent=-0.5k x_classification.txt|invalid value '-0.5k' for option 'polya-percent' (allowed: a number, 0 or more)
filter|-r -1 x_classification.txt|invalid value '-1' for option 'r' (allowed: a whole number, 0 or more)
filter|-m -50 x_classification.txt|invalid value '-50' for option 'm' (allowed: a whole number, 0 or more)
filter|--max-distance -5e1 x_classification.txt|invalid value '-5e1' for option 'max-distance' (allowed: a whole number, 0 or more)
filter|x_classification.txt extra.txt|Unexpected argument 'extra.txt': the argument is classification.txt. See --help for usage.
report|x_classification.txt saturation.txt extra.txt|Unexpected argument 'extra.txt': the arguments are classification.txt and subsample.txt. See --help for usage.
CASES

# An unsigned option names what it takes when given a negative number.
run classify --num-threads -2 "${inputs[@]}"
error_is "classify --num-threads -2" \
    "tarsel classify ERROR: [hxcopper] command line parser ERROR: negative value -2 is not allowed for option 'num-threads' (allowed: a whole number, 0 or more)"

# A whole number too wide for the setting is refused, not cut to 32 bits,
# naming the range the option takes: from 0 where it takes no negative
# value (a negative one of any size is refused as negative), the signed
# range where it does (filter's -c, whose -1 means "no minimum").
while IFS='|' read -r tool arguments message; do
    [ -n "$tool" ] || continue
    read -r -a args <<<"$arguments"
    case "$tool" in
        classify) args=("${args[@]}" "${inputs[@]}") ;;
        *) args=("${args[@]}" x_classification.txt) ;;
    esac
    run "$tool" "${args[@]}"
    error_is "$tool $arguments" "tarsel $tool ERROR: $message"
done <<'CASES'
classify|--window 4294967297|[hxcopper] command line option ERROR: invalid value '4294967297' for option 'window' (allowed: a whole number from 0 to 2147483647)
classify|--window 99999999999|[hxcopper] command line option ERROR: invalid value '99999999999' for option 'window' (allowed: a whole number from 0 to 2147483647)
classify|--min-ref-length 3000000000|[hxcopper] command line option ERROR: invalid value '3000000000' for option 'min-ref-length' (allowed: a whole number from 0 to 2147483647)
classify|--polya-search-distance 3G|[hxcopper] command line option ERROR: invalid value '3G' for option 'polya-search-distance' (allowed: a whole number from 0 to 2147483647)
classify|--window -99999999999|invalid value '-99999999999' for option 'window' (allowed: a whole number, 0 or more)
filter|-m 3G|[hxcopper] command line option ERROR: invalid value '3G' for option 'm' (allowed: a whole number from 0 to 2147483647)
filter|-m 99999999999|[hxcopper] command line option ERROR: invalid value '99999999999' for option 'm' (allowed: a whole number from 0 to 2147483647)
filter|--polya-run-length 2147483648|[hxcopper] command line option ERROR: invalid value '2147483648' for option 'polya-run-length' (allowed: a whole number from 0 to 2147483647)
filter|-c 99999999999|[hxcopper] command line option ERROR: invalid value '99999999999' for option 'c' (allowed: a whole number from -2147483648 to 2147483647)
CASES
# The snapshot interval must be above 0: from 1 (an error of the run
# frame, which does not name the tool).
run classify --process-log-interval 99999999999 "${inputs[@]}"
error_is "classify --process-log-interval 99999999999" \
    "tarsel ERROR: [hxcopper] command line option ERROR: invalid value '99999999999' for option 'process-log-interval' (allowed: a whole number from 1 to 2147483647)"

# Bytes of the command line reach the message as VisibleText shows them:
# control bytes and bytes outside UTF-8 escaped, in values and names alike.
run classify -j $'\f-1\r' "${inputs[@]}"
error_is "classify -j <FF>-1<CR>" \
    "tarsel classify ERROR: [hxcopper] command line parser ERROR: negative value \\x0c-1\\r is not allowed for option 'j' (allowed: a whole number, 0 or more)"
run filter -i $'-5\e[2J' x_classification.txt
error_is "filter -i -5<ESC>[2J" \
    "tarsel filter ERROR: [hxcopper] command line parser ERROR: negative value -5\\x1b[2J is not allowed for option 'i'"
run filter -a $'\x01e5' x_classification.txt
error_is "filter -a <SOH>e5" \
    "tarsel filter ERROR: invalid value '\\x01e5' for option 'a': [hxcopper] string utility ERROR: cannot convert string '\\x01e5' to number (allowed: a number)"
run filter -a $'\f-1\r' x_classification.txt
error_is "filter -a <FF>-1<CR>" \
    "tarsel filter ERROR: invalid value '\\x0c-1\\r' for option 'a' (allowed: a number, 0 or more)"
run filter $'--\xff\e[2J' x_classification.txt
error_is "filter, unknown option name" \
    "tarsel filter ERROR: [hxcopper] command line parser ERROR: unknown option '\\xff\\x1b[2J'"
run filter $'--mono-exon=\e[2J' x_classification.txt
error_is "filter, switch value" \
    "tarsel filter ERROR: [hxcopper] command line parser ERROR: value '\\x1b[2J' is unexpected after a switch"
run filter x_classification.txt $'extra\r.txt'
error_is "filter, extra argument" \
    "tarsel filter ERROR: Unexpected argument 'extra\\r.txt': the argument is classification.txt. See --help for usage."

# Table cells. A classification table of another kind: its missing columns
# read as empty text, and the first row fails on the first number column,
# which is said to be missing from the header.
printf 'isoform\tsomething\n\nPB.1\tx\n' >other_classification.txt
run report other_classification.txt saturation.txt
error_is "report, table of another kind" \
    "tarsel report ERROR: classification table 'other_classification.txt' has no column 'length' in its header (line 1): every row needs one, as its empty cell does not read"
run filter other_classification.txt --skip-junctions
error_is "filter, table of another kind" \
    "tarsel filter ERROR: classification table 'other_classification.txt' has no column 'length' in its header (line 1): every row needs one, as its empty cell does not read"

# A cell of a real table: an exon count beyond 32 bits, and a category
# name the tables do not know.
header=$(head -n 1 "$TESTDATA/tables/classification_v3.txt")
row=$(sed -n 2p "$TESTDATA/tables/classification_v3.txt")
column_of() { awk -F'\t' -v name="$1" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) print i }' \
    "$TESTDATA/tables/classification_v3.txt"; }
with_cell() {  # with_cell COLUMN VALUE: the template row with one cell changed
    awk -F'\t' -v OFS='\t' -v c="$(column_of "$1")" -v v="$2" '{ $c = v; print }' <<<"$row"
}
{ echo "$header"; echo "$row"; with_cell exons 2147483648; } >big_classification.txt
run report big_classification.txt saturation.txt
error_is "report, exons beyond 32 bits" \
    "tarsel report ERROR: invalid value '2147483648' in column 'exons' (file 'big_classification.txt', line 3): out of range"
{ echo "$header"; with_cell structural_category fusion_like; } >category_classification.txt
run report category_classification.txt saturation.txt
error_is "report, unknown category" \
    "tarsel report ERROR: invalid value 'fusion_like' in column 'structural_category' (file 'category_classification.txt', line 2): map::at"

# Full-length counts: a count that is no number, single- and multi-sample.
printf 'hxid\tcount_fl\nPB.1.1\t3\nPB.1.2\tNA\n' >counts.txt
run classify "${inputs[@]}" --fl counts.txt -d results
error_is "classify, single-sample count" \
    "tarsel classify ERROR: invalid value 'NA' in column 'count_fl' (file 'counts.txt', line 3): not a number"
printf 'id\tS1\tS2\nPB.1.1\t3\t4x\nPB.1.2\t1\tmany\n' >samples.txt
run classify "${inputs[@]}" --fl samples.txt -d results
error_is "classify, sample count" \
    "tarsel classify ERROR: invalid value 'many' in column 'S2' (file 'samples.txt', line 3): not a number"

# Full-length counts with a ragged row: on line 2 (a column too many, the
# id alone), where it hides the delimiter, it is reported as one further
# down is, by its record number and column counts.
for table in 'hxid\tcount_fl\nPB.1.1\t5\textra\nPB.1.2\t3\n|1|3' \
    'hxid\tcount_fl\nPB.1.1\nPB.1.2\t3\n|1|1' \
    'hxid\tcount_fl\nPB.1.1\t5\nPB.1.2\t3\nPB.1.3\t1\textra\n|3|3'; do
    IFS='|' read -r text record observed <<<"$table"
    printf "$text" >ragged.txt
    run classify "${inputs[@]}" --fl ragged.txt -d results
    error_is "classify, ragged count row $record" \
        "tarsel classify ERROR: [hxbam] CSV reader ERROR: could not parse record, mismatched column/fields:
      file : ragged.txt
    record : $record
  expected : 2 columns
  observed : $observed columns"
done

# Index and BED cells: a line count of the annotation index that is no
# number; a CAGE peak start of letters (same length, so the index still
# points at the right lines; BED lines are reached by offset, and their
# number in the file is counted when one fails).
cp "$classify_data/annotation.gtf" .
sed '2s/\t10$/\tten/' "$classify_data/annotation.gtf.tvi" >annotation.gtf.tvi
run classify "$classify_data/isoforms.gtf" annotation.gtf "$classify_data/genome.fa" -d results
error_is "classify, index cell" \
    "tarsel classify ERROR: invalid value 'ten' in column '3' (file 'annotation.gtf.tvi', line 2): not a number; make the index again with 'tarsel index annotation.gtf'"
sed '1s/\t995\t/\tabc\t/' "$classify_data/cage_peaks.bed" >cage.bed
cp "$classify_data/cage_peaks.bed.tvi" cage.bed.tvi
run classify "${inputs[@]}" --cage-peak cage.bed -d results
error_is "classify, CAGE cell" \
    "tarsel classify ERROR: invalid value 'abc' in column '2' (file 'cage.bed', line 1): not a number"

[ "$failures" -eq 0 ] || exit 1
echo "bad values: all passed"
