#include <hxbam/text/FileProducer.h>
#include <hxbam/text/FileUtils.h>
#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/publication/WriteFully.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/StringUtils.h>

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <vector>

namespace Helvix {
namespace BAM {
namespace {

// One gzip stream at zlib's default level, written through the plain file
// stream. zlib is driven directly rather than through htslib's BGZF layer,
// whose close leaks its handle when the final flush fails (a full disk), and
// so that every failure shows up in the one file stream.
class GzipCompressor
{
public:
    GzipCompressor()
    {
        // 15 window bits plus 16 selects the gzip wrapper.
        if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error{"[hxbam] text file writer ERROR: could not start gzip stream"};
        }
        input_.reserve(InputSize + 1024);
        output_.resize(OutputSize);
    }
    ~GzipCompressor() { deflateEnd(&stream_); }
    GzipCompressor(const GzipCompressor&) = delete;
    GzipCompressor& operator=(const GzipCompressor&) = delete;

    // Collects the line and its newline; compresses into the output stream
    // whenever enough input has gathered. False on failure.
    bool WriteLine(std::ostream& out, std::string_view line)
    {
        input_.append(line);
        input_.push_back('\n');
        if (input_.size() < InputSize) return true;
        return Compress(out);
    }

    // Writes what is pending and the gzip trailer.
    bool Finish(std::ostream& out)
    {
        if (!Compress(out)) return false;
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        while (true) {
            stream_.next_out = reinterpret_cast<Bytef*>(output_.data());
            stream_.avail_out = static_cast<uInt>(output_.size());
            // With fresh output space deflate always progresses, so anything but
            // these two results is a failure (and cannot loop forever).
            const int result = deflate(&stream_, Z_FINISH);
            if (result != Z_OK && result != Z_STREAM_END) return false;
            if (!Drain(out)) return false;
            if (result == Z_STREAM_END) return true;
        }
    }

private:
    static constexpr size_t InputSize = 64 * 1024;
    static constexpr size_t OutputSize = 128 * 1024;

    bool Compress(std::ostream& out)
    {
        // zlib counts input in 32 bits; a line of 4 GiB or more (a whole
        // genome on one line) is handed over in slices.
        static constexpr size_t MaxSlice = std::numeric_limits<uInt>::max();
        for (size_t done = 0; done < input_.size();) {
            const size_t slice = std::min(input_.size() - done, MaxSlice);
            stream_.next_in = reinterpret_cast<Bytef*>(input_.data() + done);
            stream_.avail_in = static_cast<uInt>(slice);
            while (stream_.avail_in > 0) {
                stream_.next_out = reinterpret_cast<Bytef*>(output_.data());
                stream_.avail_out = static_cast<uInt>(output_.size());
                if (deflate(&stream_, Z_NO_FLUSH) != Z_OK) return false;
                if (!Drain(out)) return false;
            }
            done += slice;
        }
        input_.clear();
        return true;
    }

    bool Drain(std::ostream& out)
    {
        const size_t produced = output_.size() - stream_.avail_out;
        out.write(output_.data(), static_cast<std::streamsize>(produced));
        return static_cast<bool>(out);
    }

    z_stream stream_{};
    std::string input_;
    std::vector<char> output_;
};

bool HasGzipSuffix(const std::string& name)
{
    static constexpr std::string_view suffix{".GZ"};
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = std::string_view{name}.substr(name.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
    }
    return true;
}

// Large enough that plain output reaches the system in few big writes.
constexpr size_t PlainBufferSize = 128 * 1024;

// A buffered stream onto the descriptor of the writer's output (a temporary
// file, or a special target written where it stands): an std::ofstream
// could only open a file anew by name, which for /dev/stdout redirected to
// a file truncates that file and writes at an offset of its own. The
// descriptor stays the output's, which closes it.
class DescriptorBuffer : public std::streambuf
{
public:
    // Not zeroed: the buffer only holds what was put in.
    explicit DescriptorBuffer(int fd) : fd_{fd}, buffer_{new char[PlainBufferSize]}
    {
        setp(buffer_.get(), buffer_.get() + PlainBufferSize);
    }

    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

    // Writes what is buffered; false, with errno set, when anything could
    // not be written, now or before.
    bool Flush() noexcept
    {
        if (ok_ && sync() != 0) ok_ = false;
        return ok_;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override
    {
        const std::string_view bytes{pbase(), static_cast<std::size_t>(pptr() - pbase())};
        if (const int error = Utility::WriteFully(fd_, bytes)) {
            errno = error;
            ok_ = false;
            return -1;
        }
        setp(buffer_.get(), buffer_.get() + PlainBufferSize);
        return 0;
    }

private:
    int fd_;
    std::unique_ptr<char[]> buffer_;
    bool ok_ = true;
};

}  // namespace

class TextFileWriter::TextFileWriterPrivate : public FileProducer
{
public:
    TextFileWriterPrivate(const std::string& filename, Compression compression,
                          Utility::Publication* publication)
        : FileProducer{filename, publication}
    {
        const bool zipped = compression == Compression::GZIP ||
                            (compression == Compression::BY_NAME && HasGzipSuffix(filename));
        errno = 0;
        if (tempFilename_ == "-") {
            out_ = &std::cout;
        } else {
            const int fd = OpenOutput();
            if (fd < 0) Fail(zipped ? "open zipped file" : "open plain text file", targetFilename_);
            descriptor_ = std::make_unique<DescriptorBuffer>(fd);
            descriptorStream_ = std::make_unique<std::ostream>(descriptor_.get());
            out_ = descriptorStream_.get();
        }
        if (zipped) gzip_ = std::make_unique<GzipCompressor>();
    }

    ~TextFileWriterPrivate() override
    {
        if (Finished()) return;
        if (failed_ || ExceptionSinceConstruction()) {
            CloseStreams();
            Abandon();
            return;
        }
        errno = 0;
        if (!CloseStreams()) {
            // Nobody called Close(), which would have thrown this; the file
            // is dropped, so whoever reads the log must learn which.
            const std::string message = Utility::FileErrorText(
                "[hxbam] text file writer ERROR: ", "finish file, it was not written",
                targetFilename_, errno);
            Abandon();
            LogError(message);
        }
        // Otherwise the base moves the file onto its target.
    }

    void Write(std::string_view line)
    {
        if (Finished()) {
            throw std::runtime_error{
                "[hxbam] text file writer ERROR: cannot write to closed file:\n  file: " +
                targetFilename_};
        }
        errno = 0;
        if (gzip_) {
            if (!gzip_->WriteLine(*out_, line)) WriteFailed();
        } else {
            out_->write(line.data(), static_cast<std::streamsize>(line.size()));
            out_->put('\n');
            if (!*out_) WriteFailed();
        }
    }

    void Close()
    {
        if (Finished()) return;
        if (failed_) {
            const int error = errno;
            CloseStreams();
            Abandon();
            WriteFailed(error);
        }
        errno = 0;
        if (!CloseStreams()) {
            const int error = errno;
            Abandon();
            Fail("close file", targetFilename_, error);
        }
        Commit();
    }

private:
    [[noreturn]] static void Fail(const char* action, const std::string& filename,
                                  int error = errno)
    {
        Utility::ThrowFileError("[hxbam] text file writer ERROR: ", action, filename, error);
    }

    // Names the file written, and after the reason the output it was
    // written for: the temporary's random name alone would leave a user
    // guessing which output failed.
    [[noreturn]] void WriteFailed(int error = errno)
    {
        failed_ = true;
        std::string text = "[hxbam] text file writer ERROR: could not write to file:\n  file: " +
                           Utility::VisibleText(tempFilename_);
        if (error != 0) text += "\n  reason: " + Utility::ErrnoText(error);
        if (tempFilename_ != targetFilename_)
            text += "\n  target file: " + Utility::VisibleText(targetFilename_);
        throw std::runtime_error{text};
    }

    // Flushes and closes whatever is open; false when any data may be lost.
    bool CloseStreams() noexcept
    {
        bool ok = !failed_;
        if (ok && out_ && gzip_) ok = gzip_->Finish(*out_);
        gzip_.reset();
        if (out_ == &std::cout) {
            std::cout.flush();
            if (!std::cout) ok = false;
        } else if (descriptor_) {
            descriptorStream_->flush();
            if (!*descriptorStream_ || !descriptor_->Flush()) ok = false;
            descriptorStream_.reset();
            descriptor_.reset();
        }
        out_ = nullptr;
        return ok;
    }

    // The buffered stream onto the output's descriptor.
    std::unique_ptr<DescriptorBuffer> descriptor_;
    std::unique_ptr<std::ostream> descriptorStream_;
    std::unique_ptr<GzipCompressor> gzip_;
    std::ostream* out_ = nullptr;
    bool failed_ = false;
};

TextFileWriter::TextFileWriter(const std::string& filename, Compression compression,
                               Utility::Publication* publication)
    : d_{std::make_unique<TextFileWriterPrivate>(filename, compression, publication)}
{}

TextFileWriter::~TextFileWriter() = default;
TextFileWriter::TextFileWriter(TextFileWriter&&) noexcept = default;
TextFileWriter& TextFileWriter::operator=(TextFileWriter&&) noexcept = default;

void TextFileWriter::Write(std::string_view line)
{
    if (!d_) throw std::runtime_error{"[hxbam] text file writer ERROR: writer was moved from"};
    d_->Write(line);
}

void TextFileWriter::Close()
{
    if (d_) d_->Close();
}

}  // namespace BAM
}  // namespace Helvix
