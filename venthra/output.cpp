/*
 * Sets up, feeds and finishes the output of one run. OpenOutput checks the target path, plans
 * where the bytes go (a temporary file, stdout or the path itself), creates the FFmpeg muxer,
 * opens the video writer, adds copies of the other streams unless only video is wanted, carries
 * over metadata, chapters and stream tags while noting what the container drops, and finally opens
 * the file and writes the header. Packets of other streams go through CopyPacket under the video
 * writer's muxer mutex, so they never enter the muxer alongside another holder of that lock. A run
 * ends in FinishOutput, KeepFinishedFrames or AbandonOutput.
 */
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

// Messages name stdout instead of the "-" the user typed.
std::string Describe(const std::string& path) {
    return path == "-" ? "stdout" : path;
}

// Chooses the container: stdout and /dev/null always get Y4M; any other path is matched by FFmpeg
// from its extension, and an unknown extension is refused with a hint.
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
    // The context is handed to its owner at once, so it is freed even if a later step of
    // OpenOutput fails.
    output->format.reset(format);
    // High bit depths in Y4M are a widespread extension (x264 and ffmpeg read them).
    format->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    // No random segment identifiers or version strings: the same input and settings must give
    // the same bytes on every run and for every --threads.
    format->flags |= AVFMT_FLAG_BITEXACT;
    return true;
}

// Formats that need a file get one opened at writePath; the temporary name is registered for
// removal on interrupt before avio_open creates it.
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
    // Y4M is written by this program's own writer, so its header is built here instead of by
    // avformat_write_header; avio_write returns nothing, so its failure is read from pb->error.
    if (output->video.form == VideoForm::y4m) {
        // Every frame reaches the writer as one block: written straight from it, in one call,
        // instead of through FFmpeg's 32 KiB buffer in many.
        format->pb->direct = 1;
        // A larger pipe buffer is asked for only when the frames go to stdout.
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

// Nothing is closed when no file was opened or the format writes without one. The flush comes
// first so buffered write errors show in pb->error, and an earlier error is reported in place of
// the close's result.
bool CloseFile(Output& output, std::string* error) {
    AVIOContext*& pb = output.format->pb;
    if (pb == nullptr || (output.format->oformat->flags & AVFMT_NOFILE)) return true;
    avio_flush(pb);
    int ret = pb->error;
    // avio_closep also sets pb to null, so a second call returns true at once.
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
    // Y4M has no encoder to drain and no trailer, so only the file is closed.
    if (output.video.form == VideoForm::y4m) return CloseFile(output, error);
    // The encoder is drained before the copied streams are flushed and the trailer written, so its
    // last packets reach the muxer before the file is finished.
    if (!FinishVideo(output.video, error)) return false;
    if (!FlushStreamCopies(output.copies, output.format.get(), error)) return false;
    const int ret = av_write_trailer(output.format.get());
    if (ret < 0) {
        *error = "cannot finish " + Describe(output.file.path) + ": " + AvErrorText(ret);
        return false;
    }
    return CloseFile(output, error);
}

bool IsContainer(const AVFormatContext* format, const char* name) {
    return std::strcmp(format->oformat->name, name) == 0;
}

// The names are FFmpeg's muxer names, compared exactly.
bool HoldsChapters(const AVFormatContext* format) {
    return IsContainer(format, "matroska") || IsContainer(format, "webm") ||
           IsContainer(format, "mp4") || IsContainer(format, "mov") || IsContainer(format, "nut");
}

// Chapters as the input has them, where the container holds them; else a note that they are
// left out.
bool CopyChapters(const Input& input, AVFormatContext* output, std::vector<std::string>* notes,
                  std::string* error) {
    const AVFormatContext* source = input.format.get();
    // An input without chapters needs neither copying nor a note.
    if (source->nb_chapters == 0) return true;
    if (!HoldsChapters(output)) {
        // For example, three chapters into AVI give "left out, as the avi container cannot hold
        // them: 3 chapters (write .mkv or .mp4 to keep them)".
        notes->push_back("left out, as the " + std::string(output->oformat->name) +
                         " container cannot hold them: " + std::to_string(source->nb_chapters) +
                         (source->nb_chapters == 1 ? " chapter" : " chapters") +
                         " (write .mkv or .mp4 to keep them)");
        return true;
    }
    for (unsigned i = 0; i < source->nb_chapters; ++i) {
        const AVChapter* from = source->chapters[i];
        // Each chapter is a fresh zeroed AVChapter with its own copy of the metadata; if the copy
        // fails, the partly copied dictionary and the chapter are both freed.
        auto* to = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (to == nullptr || av_dict_copy(&to->metadata, from->metadata, 0) < 0) {
            if (to != nullptr) av_dict_free(&to->metadata);
            av_free(to);
            *error = "out of memory";
            return false;
        }
        to->id = from->id;
        to->time_base = from->time_base;
        to->start = from->start;
        to->end = from->end;
        // av_dynarray_add counts in an int while nb_chapters is unsigned, so the count goes
        // through an int and back; on allocation failure FFmpeg frees the array and sets the
        // pointer to null, which the check below reads.
        int count = static_cast<int>(output->nb_chapters);
        av_dynarray_add(&output->chapters, &count, to);
        if (output->chapters == nullptr) {
            *error = "out of memory";
            return false;
        }
        output->nb_chapters = static_cast<unsigned>(count);
    }
    return true;
}

// MP4 keeps a track's name only as its handler's name: the title goes there, as nothing else
// holds it. Languages and titles AVI and Y4M cannot hold are named.
void KeepStreamTags(AVFormatContext* output, const Input& input, std::vector<std::string>* notes) {
    // AV_DICT_DONT_OVERWRITE leaves a handler name the stream already has in place.
    const bool mp4 = IsContainer(output, "mp4");
    for (unsigned i = 0; i < output->nb_streams; ++i) {
        AVDictionaryEntry* title = av_dict_get(output->streams[i]->metadata, "title", nullptr, 0);
        if (mp4 && title != nullptr) {
            av_dict_set(&output->streams[i]->metadata, "handler_name", title->value,
                        AV_DICT_DONT_OVERWRITE);
        }
    }
    const bool avi = IsContainer(output, "avi");
    const bool y4m = IsContainer(output, "yuv4mpegpipe");
    if (!avi && !y4m) return;
    std::string lost;
    for (unsigned i = 0; i < input.format->nb_streams; ++i) {
        const AVDictionary* tags = input.format->streams[i]->metadata;
        // Y4M holds only the video stream, so only its tags count as lost there; AVI holds every
        // stream, and only their languages are reported.
        const bool copied = static_cast<int>(i) == input.videoStream || !y4m;
        for (const char* key : {"language", "title"}) {
            // AVI holds a stream's title, and only those of the streams it holds.
            if (!copied || (avi && std::strcmp(key, "title") == 0)) continue;
            const AVDictionaryEntry* entry = av_dict_get(tags, key, nullptr, 0);
            // A language of "und" says nothing is known, so losing it is not reported; a video
            // stream 0 tagged "eng" in Y4M adds "language of stream 0 (eng)".
            if (entry == nullptr ||
                (std::strcmp(key, "language") == 0 && std::strcmp(entry->value, "und") == 0)) {
                continue;
            }
            lost += (lost.empty() ? "" : ", ") + std::string(key) + " of stream " +
                    std::to_string(i) + " (" + entry->value + ")";
        }
    }
    if (!lost.empty()) {
        notes->push_back("left out, as the " + std::string(output->oformat->name) +
                         " container cannot hold them: " + lost);
    }
}

// Colour tags the output cannot carry: AVI has no place for them, Y4M only for the range.
void NoteLostColourTags(const Output& output, std::vector<std::string>* notes) {
    const AVFormatContext* format = output.format.get();
    // Only AVI and Y4M lose colour tags here; every other container returns with no note.
    if (!IsContainer(format, "avi") && !IsContainer(format, "yuv4mpegpipe")) return;
    const AVCodecParameters* par = output.video.stream->codecpar;
    std::string lost;
    // A tag is listed only when it is set and FFmpeg has a name for its value.
    auto add = [&](const char* what, const char* name, bool given) {
        if (given && name != nullptr)
            lost += (lost.empty() ? "" : ", ") + std::string(what) + " " + name;
    };
    add("primaries", av_color_primaries_name(par->color_primaries),
        par->color_primaries != AVCOL_PRI_UNSPECIFIED);
    add("transfer", av_color_transfer_name(par->color_trc),
        par->color_trc != AVCOL_TRC_UNSPECIFIED);
    add("matrix", av_color_space_name(par->color_space), par->color_space != AVCOL_SPC_UNSPECIFIED);
    if (IsContainer(format, "avi")) {
        add("range", av_color_range_name(par->color_range),
            par->color_range != AVCOL_RANGE_UNSPECIFIED);
    }
    if (lost.empty()) return;
    notes->push_back("left out, as the " + std::string(format->oformat->name) +
                     " container cannot hold them: the colour tags (" + lost +
                     "); write .mkv to keep them");
}

}  // namespace

// Order matters: the path is checked before anything is created, so a refused output leaves
// nothing behind, and the header is written last because the muxer needs every stream, tag and
// chapter added before it.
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
    // With only video wanted the other streams are not added, and a note is made only when the
    // input has more than the one stream.
    if (request.videoOnly) {
        if (input.format->nb_streams > 1) {
            output->notes.push_back(
                "the input's audio and other streams are left out of a piece (--frames)");
        }
    } else if (!AddStreamCopies(input, output->format.get(), &output->copies, error)) {
        return false;
    }
    // The input's global metadata is copied as it is, whatever the container.
    av_dict_copy(&output->format->metadata, input.format->metadata, 0);
    // Notices from setting up the stream copies join the notes the user sees after success.
    for (const std::string& notice : output->copies.notices) output->notes.push_back(notice);
    if (!CopyChapters(input, output->format.get(), &output->notes, error)) return false;
    KeepStreamTags(output->format.get(), input, &output->notes);
    NoteLostColourTags(*output, &output->notes);
    return OpenFileAndWriteHeader(output, error);
}

bool CopyPacket(Output& output, AVPacket* packet, std::string* error) {
    // The muxer lock is held for the whole copy; on failure the copy's message gets the output's
    // name in front.
    std::lock_guard<std::mutex> lock(output.video.muxer);
    if (CopyStreamPacket(output.copies, output.format.get(), packet, error)) return true;
    *error = Describe(output.file.path) + ": " + *error;
    return false;
}

bool FinishOutput(Output& output, std::string* error) {
    // The file is published only after it is complete; timing notes are added only when both steps
    // succeed.
    if (!CompleteStream(output, error) || !PublishOutput(output.file, error)) return false;
    for (const std::string& note : TimingNotes(output.video)) output.notes.push_back(note);
    return true;
}

bool KeepFinishedFrames(Output& output, std::string* keptPath, std::string* error) {
    // keptPath starts empty, so every early return says that nothing was moved aside.
    keptPath->clear();
    const int64_t frames = output.video.framesWritten;
    // A temporary file with no frames is left for AbandonOutput to remove, and keptPath stays
    // empty.
    if (frames == 0 && output.file.target == OutputTarget::temporaryFile) {
        return true;  // nothing worth keeping; AbandonOutput removes the file
    }
    if (!CompleteStream(output, error)) return false;
    // Stdout and in-place targets are finished where they are, with keptPath empty.
    if (output.file.target != OutputTarget::temporaryFile) return true;
    return KeepIncompleteOutput(output.file, frames, keptPath, error);
}

void AbandonOutput(Output* output) {
    // The file is closed before it is removed.
    output->format.reset();
    DiscardOutput(output->file);
    // The encoders and packet buffers are released too, so the Output holds nothing of the failed
    // run.
    output->video.encoder.reset();
    output->video.workerEncoders.clear();
    output->video.packer.reset();
    output->video.packed.reset();
    output->video.packet.reset();
}

}  // namespace venthra
