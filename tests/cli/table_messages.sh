#!/usr/bin/env bash
# Tables as spreadsheets and users' edits leave them, and texts that users'
# scripts know, compared whole: a Latin-1 sample name refused before the
# work, a tab left after the header alone, a classification table without a
# column (needed, or read as empty), a blank after "NA" in cell_barcodes;
# the gzip refusal, the count table of an unknown layout and a GFF record
# quoted with its tabs.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

cdata="$TESTDATA/classify"
inputs=("$cdata/isoforms.gtf" "$cdata/annotation.gtf" "$cdata/genome.fa")
cp "$TESTDATA/filter/run_classification.txt" "$cdata/expected/ex_classification.txt" .

# A sample name in Latin-1, as a spreadsheet's plain CSV writes it: refused
# when the table is read, naming file, column and byte, nothing written.
latin1="is not UTF-8 text: its byte %s is 0xe9, which begins no UTF-8 character; a sample name goes into the run's report, a JSON file, which holds UTF-8 text only: save the file as UTF-8"
{ printf 'id\tA\tCaf\xe9\n'; tail -n +2 "$cdata/counts_samples.txt"; } >latin1.txt
run classify "${inputs[@]}" --fl latin1.txt -d latin1 -o ex
error_is "classify, Latin-1 sample" "tarsel classify ERROR: file: 'latin1.txt': column 3 of the header (line 1), 'Caf\\xe9', $(printf "$latin1" 4)"
[ ! -e latin1 ] || fail "classify, Latin-1 sample: left $(ls -R latin1)"
sed '1s/\.s2/.s\xe9/g' run_classification.txt >latin1_classification.txt
run filter latin1_classification.txt --skip-junctions
error_is "filter, Latin-1 FL column" "tarsel filter ERROR: file: 'latin1_classification.txt': column 25 of the header (line 1), 'FL.s\\xe9', $(printf "$latin1" 5)"
[ -z "$(ls latin1_classification.filtered* 2>/dev/null)" ] || fail "filter, Latin-1 FL column: outputs left"

# A tab at the end of the header line alone: the reader's own text, then why.
sed '1s/$/\t/' run_classification.txt >tab_classification.txt
run filter tab_classification.txt --skip-junctions
error_is "tab after the header" "tarsel filter ERROR: [hxbam] CSV reader ERROR: could not parse record, mismatched column/fields:
      file : tab_classification.txt
    record : 1
  expected : 56 columns
  observed : 55 columns
the header (line 1) has an empty last column: it ends in a tab that the records do not have"

# Columns a header lacks, by name: one a row needs is refused as missing;
# those read as empty get one warning, however often the table is read.
without() {  # without COLUMN... <TABLE >TABLE
    awk -F'\t' -v OFS='\t' -v names="$*" '
        NR == 1 { n = split(names, drop, " "); for (i = 1; i <= NF; i++) for (j = 1; j <= n; j++) if ($i == drop[j]) cut[i] = 1 }
        { line = ""; for (i = 1; i <= NF; i++) if (!(i in cut)) line = line (line == "" ? "" : "\t") $i; print line }'
}
without length <run_classification.txt >nolength_classification.txt
run filter nolength_classification.txt --skip-junctions
error_is "no length column" "tarsel filter ERROR: classification table 'nolength_classification.txt' has no column 'length' in its header (line 1): every row needs one, as its empty cell does not read"
without all_canonical bite <run_classification.txt >nocanonical_classification.txt
read_as_empty() {  # read_as_empty TOOL
    [ "$status" -eq 0 ] || fail "$1 without all_canonical: status $status: $(cat "$work/err")"
    [ "$(grep -c ' | WARN | ' "$work/err")" -eq 1 ] && grep -q " | WARN | classification table 'nocanonical_classification.txt': its header (line 1) has no columns 'all_canonical', 'bite'; their cells are read as empty$" "$work/err" \
        || fail "$1 without all_canonical: $(cat "$work/err")"
}
run filter nocanonical_classification.txt --skip-junctions
read_as_empty filter
run report nocanonical_classification.txt subsample.txt
read_as_empty report

# "NA" with a blank after it is no cell barcode: a bulk table stays bulk.
masked_json() { sed 's/"uuid": "[^"]*"/"uuid": "UUID"/' "$1"; }
sed '2,$s/\tNA$/\tNA /' ex_classification.txt >blank_classification.txt
for table in ex blank; do
    run filter ${table}_classification.txt --skip-junctions
    [ "$status" -eq 0 ] || fail "$table: status $status: $(cat "$work/err")"
done
cmp -s <(masked_json ex_classification.filtered.report.json) <(masked_json blank_classification.filtered.report.json) \
    || fail "NA and a blank: reports differ: $(diff ex_classification.filtered.report.json blank_classification.filtered.report.json | head)"
cmp -s ex_classification.filtered_lite_classification.txt blank_classification.filtered_lite_classification.txt \
    || fail "NA and a blank: tables differ"

# Texts kept to the byte: the gzip refusal (its missing quote and all), the
# count table's unknown layout with the reason on a line after it, and a
# GFF record with its tabs.
gzip -c run_classification.txt >zipped.txt
run filter zipped.txt
error_is "gzip" "tarsel filter ERROR: file: 'zipped.txt' is gzipped. Gzipped data is not supported. Please unzip to plain text. Note that this may require sorting and indexing the new text file if a .tvi file is required. See tarsel sort' and 'tarsel index' for usage."
printf 'HXID\tcount_fl\nPB.1.1\t3\n' >layout.txt
run classify "${inputs[@]}" --fl layout.txt -d layout -o ex
error_is "count table layout" "tarsel classify ERROR: could not determine flnc file format
  file : \"layout.txt\"
the header's first column is 'HXID'; accepted are hxid (one sample: count_fl, optionally fl_assoc and cell_barcodes), superHXID and id (one column per sample)"
printf 'chr1\tt\ttranscript\t100\t200\t.\t+\t.\tgene_id "PB.1"; transcript_id "PB.1.1";\nchr1\tt\texon\t100\t200\t.\t+\n' >short.gtf
run classify short.gtf "$cdata/annotation.gtf" "$cdata/genome.fa" -d short -o ex
error_is "GFF record" "tarsel classify ERROR: GFF/GTF file error, improperly formatted record
  reason : improper number of fields - required: 9, found : 7
  record : $(printf 'chr1\tt\texon\t100\t200\t.\t+')
  file   : short.gtf
  line   : 2
See format documentation at README.md (section \"Input formats\")"

[ "$failures" -eq 0 ] || exit 1
echo "table messages: all passed"
