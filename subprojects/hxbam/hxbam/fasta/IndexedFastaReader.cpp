#include <hxbam/fasta/FaiIndex.h>
#include <hxbam/fasta/IndexedFastaReader.h>
#include <hxbam/text/FileUtils.h>
#include <hxbam/text/HtslibHandles.h>
#include <hxcopper/system/ProcessMonitor.h>
#include <hxcopper/utility/StringUtils.h>

#include <htslib/faidx.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <sstream>
#include <stdexcept>

namespace Helvix {
namespace BAM {
namespace {

using System::FreeDeleter;

// Takes over htslib's buffer and returns its bases as text. The buffer is
// freed before white space is removed in place, so at most one copy of the
// sequence exists beside htslib's own at any moment.
std::string TakeSequence(std::unique_ptr<char, FreeDeleter> buffer)
{
    std::string sequence{buffer.get()};
    buffer.reset();
    return RemoveAllWhitespace(std::move(sequence));
}

// IUPAC codes pair as samtools faidx -i pairs them and keep their case; a
// byte that is no base stays as it is, as there, rather than turning into a
// control character that would corrupt the text handed on.
constexpr std::array<char, 256> MakeComplement()
{
    std::array<char, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<char>(i);
    constexpr std::string_view from{"ACGTUNRYKMBVDHSWacgtunrykmbvdhsw"};
    constexpr std::string_view to{"TGCAANYRMKVBHDSWtgcaanyrmkvbhdsw"};
    for (std::size_t i = 0; i < from.size(); ++i)
        table[static_cast<unsigned char>(from[i])] = to[i];
    return table;
}

constexpr auto Complement = MakeComplement();

}  // namespace

class IndexedFastaReader::IndexedFastaReaderPrivate
{
public:
    explicit IndexedFastaReaderPrivate(std::shared_ptr<const CheckedFastaIndex> index)
        : checked{std::move(index)}
    {
        // htslib reads the index again, its own way; the checks behind
        // `checked` make sure that it reads what we read, and that no figure
        // it divides by or seeks to can end the process.
        errno = 0;
        handle.reset(
            fai_load3(checked->fastaFilename.c_str(), checked->faiFilename.c_str(), nullptr, 0));
        if (!handle) {
            std::ostringstream msg;
            msg << "[hxbam] FASTA reader ERROR: could not load FAI index data:\n"
                << "  FASTA file: " << Utility::VisibleText(checked->fastaFilename) << '\n'
                << "  FAI file: " << Utility::VisibleText(checked->faiFilename);
            MaybePrintErrnoReason(msg);
            throw std::runtime_error{msg.str()};
        }
    }

    const std::string& FastaFilename() const { return checked->fastaFilename; }

    std::shared_ptr<const CheckedFastaIndex> checked;
    FaidxHandle handle;
};

IndexedFastaReader::IndexedFastaReader(const std::string& filename)
    : IndexedFastaReader{std::make_shared<const CheckedFastaIndex>(LoadCheckedFaiIndex(filename))}
{}

IndexedFastaReader::IndexedFastaReader(std::shared_ptr<const CheckedFastaIndex> index)
    : d_{std::make_unique<IndexedFastaReaderPrivate>(std::move(index))}
{}

IndexedFastaReader::~IndexedFastaReader() = default;

IndexedFastaReader::IndexedFastaReader(const IndexedFastaReader& other)
    : d_{std::make_unique<IndexedFastaReaderPrivate>(other.d_->checked)}
{}

IndexedFastaReader& IndexedFastaReader::operator=(const IndexedFastaReader& other)
{
    if (this != &other) d_ = std::make_unique<IndexedFastaReaderPrivate>(other.d_->checked);
    return *this;
}

IndexedFastaReader::IndexedFastaReader(IndexedFastaReader&&) noexcept = default;
IndexedFastaReader& IndexedFastaReader::operator=(IndexedFastaReader&&) noexcept = default;

int32_t IndexedFastaReader::NumSequences() const { return faidx_nseq(d_->handle.get()); }

bool IndexedFastaReader::HasSequence(const std::string& name) const
{
    return faidx_has_seq(d_->handle.get(), name.c_str()) != 0;
}

std::string IndexedFastaReader::Name(uint64_t index) const
{
    const int32_t count = NumSequences();
    if (index >= static_cast<uint64_t>(count)) {
        std::ostringstream msg;
        msg << "[hxbam] indexed FASTA reader ERROR: cannot fetch sequence name. Index (" << index
            << ") is larger than the number of sequences: (" << count << ")\n"
            << "  FASTA file: " << Utility::VisibleText(d_->FastaFilename());
        throw std::runtime_error{msg.str()};
    }
    return faidx_iseq(d_->handle.get(), static_cast<int>(index));
}

std::vector<std::string> IndexedFastaReader::Names() const
{
    const int32_t count = NumSequences();
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(faidx_iseq(d_->handle.get(), i));
    return names;
}

int32_t IndexedFastaReader::SequenceLength(const std::string& name) const
{
    const int32_t length = faidx_seq_len(d_->handle.get(), name.c_str());
    if (length < 0) {
        std::ostringstream msg;
        msg << "[hxbam] indexed FASTA reader ERROR: could not determine sequence length of " << name
            << '\n'
            << "  FASTA file: " << Utility::VisibleText(d_->FastaFilename());
        throw std::runtime_error{msg.str()};
    }
    return length;
}

std::string IndexedFastaReader::Subsequence(const std::string& name, int32_t begin,
                                            int32_t end) const
{
    if (begin == end) return {};
    int length = 0;
    std::unique_ptr<char, FreeDeleter> buffer{
        faidx_fetch_seq(d_->handle.get(), name.c_str(), begin, end - 1, &length)};
    if (!buffer) {
        std::ostringstream msg;
        msg << "[hxbam] indexed FASTA reader ERROR: could not fetch subsequence from region: "
            << name << " [" << begin << ", " << end << ")\n"
            << "  FASTA file: " << Utility::VisibleText(d_->FastaFilename());
        throw std::runtime_error{msg.str()};
    }
    return TakeSequence(std::move(buffer));
}

std::string IndexedFastaReader::Subsequence(const std::string& region) const
{
    int length = 0;
    std::unique_ptr<char, FreeDeleter> buffer{fai_fetch(d_->handle.get(), region.c_str(), &length)};
    if (!buffer) {
        std::ostringstream msg;
        msg << "[hxbam] indexed FASTA reader ERROR: could not fetch subsequence from region: "
            << region << '\n'
            << "  FASTA file: " << Utility::VisibleText(d_->FastaFilename());
        throw std::runtime_error{msg.str()};
    }
    return TakeSequence(std::move(buffer));
}

std::string IndexedFastaReader::Gapped(const std::string& bases, const Data::Cigar& cigar,
                                       bool exciseSoftClips)
{
    using Data::CigarOperationType;
    std::string out;
    out.reserve(bases.size());
    // Reference bases are copied only when a gap comes after them, so an
    // alignment that runs past the fetched bases (htslib stops at the
    // sequence's end) fails only where a gap would have to go beyond them.
    std::size_t next = 0;
    std::size_t pending = 0;
    const auto gap = [&](std::size_t n, char c) {
        if (pending > bases.size() - next) {
            throw std::out_of_range{
                "[hxbam] indexed FASTA reader ERROR: a gap of the alignment lies beyond the " +
                std::to_string(bases.size()) + " reference bases fetched for it"};
        }
        out.append(bases, next, pending);
        next += pending;
        pending = 0;
        out.append(n, c);
    };
    for (const auto& op : cigar) {
        const std::size_t n = op.Length();
        switch (op.Type()) {
            case CigarOperationType::HARD_CLIP:
                break;
            case CigarOperationType::SOFT_CLIP:
                if (!exciseSoftClips) gap(n, '-');
                break;
            case CigarOperationType::INSERTION:
                gap(n, '-');
                break;
            case CigarOperationType::PADDING:
                gap(n, '*');
                break;
            default:
                // Matches, deletions, skips and any other code step over
                // reference bases.
                pending += n;
                break;
        }
    }
    out.append(bases, next);
    return out;
}

void IndexedFastaReader::ReverseComplement(std::string& bases)
{
    std::reverse(bases.begin(), bases.end());
    for (auto& c : bases)
        c = Complement[static_cast<unsigned char>(c)];
}

}  // namespace BAM
}  // namespace Helvix
