#!/usr/bin/env python3
"""Writes the filter fixtures: a classification table of two samples whose
rows meet each filter rule once, its junction table and its isoform GTF.
Run from this folder; the outputs are committed beside it."""

FIXED = ("isoform chrom strand length exons structural_category associated_gene "
         "associated_transcript ref_length ref_exons diff_to_TSS diff_to_TTS diff_to_gene_TSS "
         "diff_to_gene_TTS subcategory RTS_stage all_canonical min_sample_cov min_cov min_cov_pos "
         "sd_cov").split()
TAIL = ("n_indels n_indels_junc bite iso_exp gene_exp ratio_exp FSM_class coding ORF_length "
        "CDS_length CDS_start CDS_end CDS_genomic_start CDS_genomic_end predicted_NMD "
        "perc_A_downstream_TTS seq_A_downstream_TTS dist_to_CAGE_peak within_CAGE_peak "
        "dist_to_polyA_site within_polyA_site polyA_motif polyA_dist polyA_motif_found ORF_seq "
        "ratio_TSS fl_assoc cell_barcodes").split()
SAMPLES = ["s1", "s2"]
HEADER = FIXED + [c for s in SAMPLES for c in (f"FL.{s}", f"FL_TPM.{s}", f"FL_TPM.{s}_log10")] + TAIL

# id, category, subcategory, exons, RTS, canonical, min_cov, perc_A, seq_A, gene TTS diff,
# motif, FL s1, FL s2; the comment says what the default rule decides.
ROWS = [
    ("PB.1.1", "full-splice_match", "reference_match", 3, "FALSE", "canonical", "NA",
     "10.000000", "GGCTAGGCTTACGTACGTAC", "0", "AATAAA", 3, 0),  # passes
    ("PB.1.2", "incomplete-splice_match", "5prime_fragment", 2, "FALSE", "canonical", "NA",
     "80.000000", "AAAAAAAAGAAAAGAAAAAA", "500", "NA", 5, 2),  # IntraPriming
    ("PB.2.1", "genic", "mono-exon", 1, "FALSE", "canonical", "NA",
     "20.000000", "GACTAGGCTTACGTACGTAC", "NA", "NA", 2, 2),  # passes; Mono-Exonic with --mono-exon
    ("PB.3.1", "novel_not_in_catalog", "at_least_one_novel_splicesite", 4, "TRUE", "canonical",
     "NA", "5.000000", "GCTAGGCTTACGTACGTACG", "12", "NA", 1, 1),  # RTSwitching
    ("PB.4.1", "novel_not_in_catalog", "at_least_one_novel_splicesite", 2, "FALSE",
     "noncanonical", "2", "5.000000", "GCTAGGCTTACGTACGTACG", "8", "NA", 4, 0),  # LowCoverage
    ("PB.4.2", "novel_in_catalog", "combination_of_known_junctions", 2, "FALSE",
     "noncanonical", "5", "5.000000", "GCTAGGCTTACGTACGTACG", "8", "NA", 1, 4),  # passes
    ("PB.5.1", "novel_in_catalog", "combination_of_known_splicesites", 3, "FALSE",
     "canonical", "NA", "70.000000", "AAAAAAAAAAAAAAAAAAAA", "30", "NA", "NA", 6),  # passes: near gene end
    ("PB.5.1", "novel_in_catalog", "combination_of_known_splicesites", 3, "FALSE",
     "canonical", "NA", "70.000000", "AAAAAAAAAAAAAAAAAAAA", "300", "NA", 7, 7),  # IntraPriming, same id
]


def row_text(r):
    (iso, cat, sub, exons, rts, canon, mincov, perc, seq, gtts, motif, fl1, fl2) = r
    gene = "novelGene_1" if cat == "genic" else "GENE" + iso.split(".")[1]
    tx = "TX" + iso.split(".")[1] if cat in ("full-splice_match", "incomplete-splice_match") else "novel"
    values = {
        "isoform": iso, "chrom": "chr1", "strand": "+", "length": "1500", "exons": str(exons),
        "structural_category": cat, "associated_gene": gene, "associated_transcript": tx,
        "ref_length": "NA", "ref_exons": "NA", "diff_to_TSS": "NA", "diff_to_TTS": "NA",
        "diff_to_gene_TSS": "NA", "diff_to_gene_TTS": gtts, "subcategory": sub,
        "RTS_stage": rts, "all_canonical": canon, "min_sample_cov": "NA", "min_cov": mincov,
        "min_cov_pos": "NA", "sd_cov": "NA",
        "perc_A_downstream_TTS": perc, "seq_A_downstream_TTS": seq, "polyA_motif": motif,
        "polyA_motif_found": "FALSE" if motif == "NA" else "TRUE",
        "polyA_dist": "NA" if motif == "NA" else "-20", "coding": "non_coding",
        "FSM_class": "A", "bite": "FALSE", "within_CAGE_peak": "FALSE",
        "within_polyA_site": "FALSE",
    }
    for s, fl in zip(SAMPLES, (fl1, fl2)):
        values[f"FL.{s}"] = str(fl)
        values[f"FL_TPM.{s}"] = "1.000000"
        values[f"FL_TPM.{s}_log10"] = "0.000000"
    return "\t".join(values.get(c, "NA") for c in HEADER)


with open("run_classification.txt", "w") as out:
    out.write("\t".join(HEADER) + "\n")
    for r in ROWS:
        out.write(row_text(r) + "\n")

JHEADER = ("isoform chrom strand junction_number genomic_start_coord genomic_end_coord "
           "transcript_coord junction_category start_site_category end_site_category "
           "diff_to_Ref_start_site diff_to_Ref_end_site bite_junction splice_site canonical "
           "RTS_junction indel_near_junct phyloP_start phyloP_end sample_with_cov "
           "total_coverage_unique total_coverage_multi s1_unique s1_multi s2_unique s2_multi").split()
JUNCTIONS = [
    ("PB.1.1", "junction_1", "known", "canonical", "FALSE"),
    ("PB.1.1", "junction_2", "known", "canonical", "FALSE"),
    ("PB.1.2", "junction_1", "known", "canonical", "FALSE"),
    ("PB.3.1", "junction_1", "novel", "canonical", "TRUE"),
    ("PB.4.1", "junction_1", "novel", "non_canonical", "FALSE"),
    ("PB.4.2", "junction_1", "known", "non_canonical", "FALSE"),
    ("PB.5.1", "junction_1", "known", "canonical", "FALSE"),
    ("PB.9.9", "junction_1", "known", "canonical", "FALSE"),  # not in the table
]
with open("run_junctions.txt", "w") as out:
    out.write("\t".join(JHEADER) + "\n")
    for n, (iso, num, cat, canon, rts) in enumerate(JUNCTIONS):
        start = 1000 + 100 * n
        values = {"isoform": iso, "chrom": "chr1", "strand": "+", "junction_number": num,
                  "genomic_start_coord": str(start), "genomic_end_coord": str(start + 50),
                  "transcript_coord": "?????", "junction_category": cat,
                  "start_site_category": cat, "end_site_category": cat,
                  "diff_to_Ref_start_site": "0", "diff_to_Ref_end_site": "0",
                  "bite_junction": "FALSE", "splice_site": "GTAG", "canonical": canon,
                  "RTS_junction": rts}
        out.write("\t".join(values.get(c, "NA") for c in JHEADER) + "\n")

TRANSCRIPTS = ["PB.1.1", "PB.1.2", "PB.2.1", "PB.3.1", "PB.4.1", "PB.4.2", "PB.5.1", "PB.9.9"]
with open("run.gtf", "w") as out:
    for n, iso in enumerate(TRANSCRIPTS):
        start = 1000 + 1000 * n
        gene = "PB." + iso.split(".")[1]
        attrs = f'gene_id "{gene}"; transcript_id "{iso}";'
        out.write(f"chr1\ttarsel\ttranscript\t{start}\t{start + 600}\t.\t+\t.\t{attrs}\n")
        out.write(f"chr1\ttarsel\texon\t{start}\t{start + 200}\t.\t+\t.\t{attrs}\n")
        out.write(f"chr1\ttarsel\texon\t{start + 400}\t{start + 600}\t.\t+\t.\t{attrs}\n")
