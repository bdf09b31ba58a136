#include "venthra/output.h"

#include <unistd.h>

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "venthra/pipe_size.h"
#include "venthra/y4m_writer.h"

namespace venthra {
namespace {

std::string Describe(const std::string& path) {
    return path == "-" ? "stdout" : path;
}

bool CreateContainer(const OutputRequest& request, Output* output, std::string* error) {
    // Into /dev/null (an input checked for damage, nothing kept): Y4M, which costs no encoding.
    const bool toStdout = request.path == "-" || request.path == "/dev/null";
    const AVOutputFormat* container = toStdout
                                          ? av_guess_format("yuv4mpegpipe", nullptr, nullptr)
                                          : av_guess_format(nullptr, request.path.c_str(), nullptr);
    if (container == nullptr) {
        *error = "cannot tell the output format from the name '" + request.path +
                 "'; use an extension such as .mkv, .avi or .y4m";
        return false;
    }
    AVFormatContext* format = nullptr;
    const int ret = avformat_alloc_output_context2(&format, container, nullptr, nullptr);
    if (ret < 0) {
        *error = "cannot set up the output: " + AvErrorText(ret);
        return false;
    }
    output->format.reset(format);
    // High bit depths in Y4M are a widespread extension (x264 and ffmpeg read them).
    format->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    // No random segment identifiers or version strings: the same input and settings must give
    // the same bytes on every run and for every --threads.
    format->flags |= AVFMT_FLAG_BITEXACT;
    return true;
}

bool OpenFileAndWriteHeader(Output* output, std::string* error) {
    AVFormatContext* format = output->format.get();
    if (!(format->oformat->flags & AVFMT_NOFILE)) {
        StartWriting(output->file);
        const int ret = avio_open(&format->pb, output->file.writePath.c_str(), AVIO_FLAG_WRITE);
        if (ret < 0) {
            *error = "cannot write " + Describe(output->file.path) + ": " + AvErrorText(ret);
            return false;
        }
    }
    int ret = 0;
    if (output->video.form == VideoForm::y4m) {
        // Every frame reaches the writer as one block: written straight from it, in one call,
        // instead of through FFmpeg's 32 KiB buffer in many.
        format->pb->direct = 1;
        if (output->file.target == OutputTarget::standardOutput) EnlargePipe(STDOUT_FILENO);
        const std::string header = Y4mHeader(Y4mStreamOf(output->video));
        avio_write(format->pb, reinterpret_cast<const unsigned char*>(header.data()),
                   static_cast<int>(header.size()));
        ret = format->pb->error;
    } else {
        ret = avformat_write_header(format, nullptr);
    }
    if (ret < 0) {
        *error = "cannot write " + Describe(output->file.path) + ": " + AvErrorText(ret);
        return false;
    }
    return true;
}

bool CloseFile(Output& output, std::string* error) {
    AVIOContext*& pb = output.format->pb;
    if (pb == nullptr || (output.format->oformat->flags & AVFMT_NOFILE)) return true;
    avio_flush(pb);
    int ret = pb->error;
    const int closed = avio_closep(&pb);
    if (ret >= 0) ret = closed;
    if (ret < 0) {
        *error = "cannot finish " + Describe(output.file.path) + ": " + AvErrorText(ret);
        return false;
    }
    return true;
}

// Flushes the encoder, writes the trailer and closes the file; the bytes are then complete
// under the name they were written to.
bool CompleteStream(Output& output, std::string* error) {
    if (output.video.form == VideoForm::y4m) return CloseFile(output, error);
    if (!FinishVideo(output.video, error)) return false;
    if (!FlushStreamCopies(output.copies, output.format.get(), error)) return false;
    const int ret = av_write_trailer(output.format.get());
    if (ret < 0) {
        *error = "cannot finish " + Describe(output.file.path) + ": " + AvErrorText(ret);
        return false;
    }
    return CloseFile(output, error);
}

}  // namespace

bool OpenOutput(const OutputRequest& request, const Input& input, Output* output,
                std::string* error) {
    if (!CheckOutputIsSafe(request.inputPath, request.path, request.overwrite, error)) {
        return false;
    }
    output->file = PlanOutputFile(request.path, request.overwrite);
    if (!CreateContainer(request, output, error)) return false;
    if (!OpenVideoWriter(request.video, input, output->format.get(), Describe(request.path),
                         &output->video, &output->notes, error)) {
        return false;
    }
    if (!AddStreamCopies(input, output->format.get(), &output->copies, error)) return false;
    av_dict_copy(&output->format->metadata, input.format->metadata, 0);
    for (const std::string& notice : output->copies.notices) output->notes.push_back(notice);
    return OpenFileAndWriteHeader(output, error);
}

bool CopyPacket(Output& output, AVPacket* packet, std::string* error) {
    std::lock_guard<std::mutex> lock(output.video.muxer);
    if (CopyStreamPacket(output.copies, output.format.get(), packet, error)) return true;
    *error = Describe(output.file.path) + ": " + *error;
    return false;
}

bool FinishOutput(Output& output, std::string* error) {
    return CompleteStream(output, error) && PublishOutput(output.file, error);
}

bool KeepFinishedFrames(Output& output, std::string* keptPath, std::string* error) {
    keptPath->clear();
    const int64_t frames = output.video.framesWritten;
    if (frames == 0 && output.file.target == OutputTarget::temporaryFile) {
        return true;  // nothing worth keeping; AbandonOutput removes the file
    }
    if (!CompleteStream(output, error)) return false;
    if (output.file.target != OutputTarget::temporaryFile) return true;
    return KeepIncompleteOutput(output.file, frames, keptPath, error);
}

void AbandonOutput(Output* output) {
    // The file is closed before it is removed.
    output->format.reset();
    DiscardOutput(output->file);
    output->video.encoder.reset();
    output->video.workerEncoders.clear();
    output->video.packer.reset();
    output->video.packed.reset();
    output->video.packet.reset();
}

}  // namespace venthra
