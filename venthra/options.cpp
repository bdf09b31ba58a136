/*
 * Parses the command line into Options. It recognises the short flags -h, -q, -y, -o and -O, long
 * options whose value comes after '=' or as the next argument, "--" ending the options, and
 * positional inputs. ApplyValued checks each valued option, tracks against the kTracks limits.
 * ApplySwitch takes the named switches and each check's name, alone or after "no-". Once all
 * arguments are read, ParseOptions checks how the options combine. ResolveRegion runs later, once
 * the frame size is known, to fill and check the region sides. Help and version text are built
 * here as well.
 */
#include "venthra/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

namespace venthra {
namespace {

// The error path of every parser here; the success paths return {}.
ParseResult Fail(std::string message) {
    return ParseResult{false, std::move(message)};
}

// The first character must be a digit or a sign, which rejects the leading blanks strtoll would
// skip. The whole text must be consumed, so "12x", "-" and "" fail. ERANGE is accepted: strtoll
// then saturates to the 64-bit limits, and the caller's range check reports the number as too
// large rather than as not a number.
bool ParseInteger(const std::string& text, int64_t* value) {
    if (text.empty()) return false;
    const char* begin = text.c_str();
    if (!(std::isdigit(static_cast<unsigned char>(*begin)) || *begin == '-' || *begin == '+')) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    // A number past the 64-bit range is still a number, only too large: it saturates, and the
    // range checks say so.
    const long long parsed = std::strtoll(begin, &end, 10);
    if ((errno != 0 && errno != ERANGE) || end == begin || *end != '\0') return false;
    *value = parsed;
    return true;
}

// Strips spaces, tabs, CR and LF from both ends, so a key-frame file with CRLF lines still parses.
// Text made only of those characters gives "".
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Appends the number without sorting; ParseKeyFrameList sorts and removes duplicates afterwards.
// Negative numbers and numbers above INT32_MAX fail with the trimmed text in the message.
ParseResult AddFrameNumber(const std::string& item, std::vector<int64_t>* frames) {
    int64_t frame = 0;
    const std::string trimmed = Trim(item);
    if (!ParseInteger(trimmed, &frame) || frame < 0) {
        return Fail("--keyframes: '" + trimmed + "' is not a frame number (0 or more)");
    }
    if (frame > INT32_MAX) return Fail("--keyframes: " + trimmed + " is too large a frame number");
    frames->push_back(frame);
    return {};
}

// A linear search by option name; nullptr means the name is not a track.
const TrackSetting* FindTrack(const std::string& name) {
    for (const TrackSetting& t : kTracks) {
        if (name == t.option) return &t;
    }
    return nullptr;
}

// Returns the check's index in kChecks, or -1 for any other name.
int FindCheck(const std::string& name) {
    for (int i = 0; i < kCheckCount; ++i) {
        if (name == kChecks[i].option) return i;
    }
    return -1;
}

// A name with no extension, or with .png in any case: a viewer would take any other extension
// for another format.
bool NamesPng(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return true;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "png";
}

// Splits at the first colon, so the frame list can hold no colon but the path may. The frames are
// sorted and duplicates removed: "5,3,5:x.png" gives frames 3 and 5.
ParseResult ParsePreview(const std::string& text, PreviewRequest* preview) {
    const auto colon = text.find(':');
    const ParseResult wrong = Fail(
        "--preview: expected FRAME:FILE.png or FRAME,FRAME,...:FILE.png, e.g. --preview "
        "120:frame120.png, got '" +
        text + "'");
    // Rejects a missing colon, an empty frame list before it, or an empty path after it.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return wrong;
    std::vector<int64_t> frames;
    std::stringstream list(text.substr(0, colon));
    std::string item;
    while (std::getline(list, item, ',')) {
        int64_t frame = 0;
        // An empty item, as in "3,,5", trims to "" and fails ParseInteger.
        if (!ParseInteger(Trim(item), &frame) || frame < 0) return wrong;
        if (frame > INT32_MAX)
            return Fail("--preview: " + Trim(item) + " is too large a frame number");
        frames.push_back(frame);
    }
    if (frames.empty()) return wrong;
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    preview->wanted = true;
    preview->frames = frames;
    preview->path = text.substr(colon + 1);
    if (preview->path == "-") {
        return Fail("--preview writes PNG files, not a stream: give a file name instead of '-'");
    }
    if (!NamesPng(preview->path)) {
        return Fail("--preview writes PNG files: name it .png (got '" + preview->path + "')");
    }
    return {};
}

// The four region sides. Their limit is the frame's size, not the table's minimum and maximum.
bool IsRegionTrack(int index) {
    return index == track::rangeTop || index == track::rangeBottom || index == track::rangeLeft ||
           index == track::rangeRight;
}

// Turns ParseKernelChoice's bool and error text into a ParseResult.
ParseResult ParseKernels(const std::string& text, KernelChoice* choice) {
    std::string error;
    if (!ParseKernelChoice(text, choice, &error)) return Fail(error);
    return {};
}

// Options that take a value; every other long option is a switch.
bool TakesValue(const std::string& name) {
    // The track names are valued too. Every other long name, including each check name and its
    // "no-" form, is treated as a switch.
    static const char* const kValued[] = {"keyframes",   "kernels",    "threads",      "preview",
                                          "codec",       "codec-opt",  "ffv1-encoder", "output",
                                          "field-order", "output-dir", "format",       "frames"};
    for (const char* v : kValued) {
        if (name == v) return true;
    }
    return FindTrack(name) != nullptr;
}

// Both -o and -O arrive here under their long names, as do the long options.
ParseResult ApplyValued(const std::string& name, const std::string& value, Options* options) {
    if (const TrackSetting* track = FindTrack(name)) {
        int64_t parsed = 0;
        const std::string range =
            std::to_string(track->minimum) + " to " + std::to_string(track->maximum);
        if (!ParseInteger(value, &parsed)) {
            return Fail("--" + name + ": '" + value + "' is not a whole number (range " + range +
                        ")");
        }
        // The track's index comes from its position in kTracks, which is also its index into
        // tracks and trackGiven.
        const int index = static_cast<int>(track - kTracks.data());
        // Region sides are checked only for 0 to INT32_MAX here; ResolveRegion checks them against
        // the frame.
        if (IsRegionTrack(index)) {
            // The frame's size, known once the input is open, is the limit here.
            if (parsed < 0) {
                return Fail("--" + name + ": " + value + " is not a row or column (0 or more)");
            }
            if (parsed > INT32_MAX) {
                return Fail("--" + name + ": " + value + " is too large for a row or column");
            }
        } else if (parsed < track->minimum || parsed > track->maximum) {
            return Fail("--" + name + ": " + value + " is outside the range " + range);
        }
        // The range checks above run before the narrowing cast.
        options->tracks[index] = static_cast<int32_t>(parsed);
        options->trackGiven[index] = true;
        return {};
    }
    // ParseKeyFrameList appends to the existing list, so repeated --keyframes accumulate. The flag
    // is set even when the list turns out empty.
    if (name == "keyframes") {
        options->keyFramesGiven = true;
        return ParseKeyFrameList(value, &options->keyFrames);
    }
    if (name == "kernels") return ParseKernels(value, &options->kernels);
    if (name == "threads") {
        int64_t threads = 0;
        // Both failure kinds share one message: text that is not a number, and a count outside 1
        // to kMaxThreads.
        if (!ParseInteger(value, &threads) || threads < 1 || threads > kMaxThreads) {
            return Fail("--threads: expected a number from 1 to " + std::to_string(kMaxThreads) +
                        ", got '" + value + "'");
        }
        options->threads = static_cast<int>(threads);
        return {};
    }
    if (name == "preview") return ParsePreview(value, &options->preview);
    // The name is stored unchecked here; a later --codec replaces it.
    if (name == "codec") {
        options->codec = value;
        return {};
    }
    // KEY must be non-empty, while VALUE may be empty. Each option is kept, in the order given.
    if (name == "codec-opt") {
        const auto equals = value.find('=');
        if (equals == std::string::npos || equals == 0) {
            return Fail("--codec-opt: expected KEY=VALUE, got '" + value + "'");
        }
        options->codecOptions.push_back(value);
        return {};
    }
    if (name == "ffv1-encoder") {
        // Exact, case-sensitive names.
        static const std::pair<const char*, Ffv1EncoderChoice> kEncoders[] = {
            {"auto", Ffv1EncoderChoice::automatic},
            {"own", Ffv1EncoderChoice::own},
            {"libavcodec", Ffv1EncoderChoice::libavcodec}};
        for (const auto& [encoderName, choice] : kEncoders) {
            if (value == encoderName) {
                options->ffv1Encoder = choice;
                return {};
            }
        }
        return Fail("--ffv1-encoder: expected own, libavcodec or auto, got '" + value + "'");
    }
    if (name == "field-order") {
        // Maps onto FFmpeg's field orders: tff to top first (AV_FIELD_TT), bff to bottom first
        // (AV_FIELD_BB).
        static const std::pair<const char*, AVFieldOrder> kOrders[] = {
            {"tff", AV_FIELD_TT}, {"bff", AV_FIELD_BB}, {"progressive", AV_FIELD_PROGRESSIVE}};
        for (const auto& [orderName, order] : kOrders) {
            if (value == orderName) {
                options->fieldOrder = order;
                return {};
            }
        }
        return Fail("--field-order: expected tff, bff or progressive, got '" + value + "'");
    }
    // framesGiven is set before parsing, so an ill-formed range still counts as given; the error
    // is returned straight away.
    if (name == "frames") {
        options->framesGiven = true;
        return ParseFrameRange(value, &options->firstFrame, &options->lastFrame);
    }
    if (name == "output-dir") {
        // -O and --output-dir share this check, so giving both also fails.
        if (!options->outputDirectory.empty()) return Fail("more than one -O given");
        if (value.empty()) return Fail("-O needs a directory name");
        options->outputDirectory = value;
        return {};
    }
    if (name == "format") {
        // A leading dot is dropped, so ".mkv" and "mkv" both give "mkv". The extension is tested
        // by asking FFmpeg to guess the format of the name "x.EXT".
        const std::string extension = !value.empty() && value[0] == '.' ? value.substr(1) : value;
        if (extension.empty() || extension.find('/') != std::string::npos ||
            av_guess_format(nullptr, ("x." + extension).c_str(), nullptr) == nullptr) {
            return Fail("--format: '" + value +
                        "' is not a file extension FFmpeg writes (e.g. mkv, avi, mp4, nut)");
        }
        options->outputExtension = extension;
        options->outputExtensionGiven = true;
        return {};
    }
    // "output"
    if (!options->output.empty()) return Fail("more than one output given");
    options->output = value;
    return {};
}

ParseResult ApplySwitch(const std::string& name, Options* options) {
    if (name == "help") {
        options->help = true;
        return {};
    }
    if (name == "quiet") {
        options->quiet = true;
        return {};
    }
    if (name == "version") {
        options->version = true;
        return {};
    }
    if (name == "strict") {
        options->strict = true;
        return {};
    }
    if (name == "overwrite") {
        options->overwrite = true;
        return {};
    }
    if (name == "adaptive") {
        options->adaptive = true;
        return {};
    }
    // "no-" is stripped before the check lookup; the plain name sets the check to 1, the negated
    // one to 0, and a later one wins. "no-" with a name that is no check, such as "no-help", falls
    // through to the error.
    const bool negated = name.rfind("no-", 0) == 0;
    const int check = FindCheck(negated ? name.substr(3) : name);
    if (check >= 0) {
        options->checks[check] = negated ? 0 : 1;
        return {};
    }
    return Fail("unknown option --" + name + " (see venthra --help)");
}

// Help text from the settings table, wrapped to the terminal's customary 80 columns.
std::string WrapParagraph(const std::string& text) {
    // Greedy wrapping: a word moves to a new line when the six-space indent, the line, a space and
    // the word would pass 80 columns. A word longer than that stands alone on its line, unbroken.
    // Empty text gives "".
    constexpr size_t kIndent = 6;
    constexpr size_t kWidth = 80;
    std::istringstream words(text);
    std::string word, line, out;
    while (words >> word) {
        if (!line.empty() && kIndent + line.size() + 1 + word.size() > kWidth) {
            out += std::string(kIndent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out += std::string(kIndent, ' ') + line + "\n";
    return out;
}

// -O DIR: every input a file of its own, one output each.
ParseResult CheckCollection(const Options& options) {
    // Called only with -O. A single -o output, --preview and stdin all belong to one-input runs.
    if (!options.output.empty()) {
        return Fail(
            "-o and -O do not go together: -o names one output, -O a directory for one "
            "output per input");
    }
    if (options.preview.wanted) {
        return Fail("--preview takes one input and -o (or none); leave it out with -O");
    }
    for (const std::string& input : options.inputs) {
        if (input == "-") return Fail("-O takes input files, not '-' (stdin)");
    }
    return {};
}

}  // namespace

ParseResult ParseKeyFrameList(const std::string& text, std::vector<int64_t>* frames) {
    // "@FILE" reads one number per line and skips blank lines; anything else is split on commas.
    // An empty text adds nothing and succeeds.
    if (!text.empty() && text[0] == '@') {
        const std::string path = text.substr(1);
        std::ifstream file(path);
        if (!file) return Fail("--keyframes: cannot read " + path + ": " + std::strerror(errno));
        std::string line;
        while (std::getline(file, line)) {
            if (Trim(line).empty()) continue;
            ParseResult r = AddFrameNumber(line, frames);
            if (!r.ok) return r;
        }
    } else {
        std::stringstream list(text);
        std::string item;
        while (std::getline(list, item, ',')) {
            ParseResult r = AddFrameNumber(item, frames);
            if (!r.ok) return r;
        }
    }
    // Sorts and deduplicates the whole vector, including numbers added by earlier --keyframes.
    std::sort(frames->begin(), frames->end());
    frames->erase(std::unique(frames->begin(), frames->end()), frames->end());
    return {};
}

ParseResult ParseFrameRange(const std::string& text, int64_t* first, int64_t* last) {
    const ParseResult wrong = Fail(
        "--frames: expected FIRST-LAST or FIRST- (frame numbers from 0, both included), "
        "e.g. --frames 0-999, got '" +
        text + "'");
    // Splits at the first '-'. A dash at position 0 fails, so a negative first frame cannot be
    // written.
    const auto dash = text.find('-');
    if (dash == std::string::npos || dash == 0) return wrong;
    int64_t a = 0, b = -1;
    const std::string firstText = text.substr(0, dash), lastText = text.substr(dash + 1);
    // Both parts must start with a digit, which rejects the signs ParseInteger would accept:
    // "+5-9" fails, and so does "10-20-30", whose last part "20-30" is not a number. Each bound is
    // at most INT32_MAX - 2.
    if (!std::isdigit(static_cast<unsigned char>(firstText[0])) || !ParseInteger(firstText, &a) ||
        a > INT32_MAX - 2) {
        return wrong;
    }
    if (!lastText.empty() && (!std::isdigit(static_cast<unsigned char>(lastText[0])) ||
                              !ParseInteger(lastText, &b) || b > INT32_MAX - 2)) {
        return wrong;
    }
    // "5-5" is one frame. "9-3" fails, and the message suggests "3-9".
    if (!lastText.empty() && b < a) {
        return Fail("--frames " + text + ": the last frame comes before the first; write " +
                    lastText + "-" + firstText);
    }
    *first = a;
    *last = lastText.empty() ? -1 : b;
    return {};
}

ParseResult ParseOptions(int argc, const char* const* argv, Options* options) {
    // The defaults from the settings tables are set before the loop, so the values on the command
    // line overwrite them.
    options->tracks = SettingColumn(kTracks, &TrackSetting::defaultValue);
    options->checks = SettingColumn(kChecks, &CheckSetting::defaultValue);
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // After "--", every argument, even "-x" or another "--", is an input.
        if (!onlyFiles && arg == "--") {
            onlyFiles = true;
            continue;
        }
        // The short flags match only alone: "-qy" is an unknown option.
        if (!onlyFiles && (arg == "-h")) {
            options->help = true;
            continue;
        }
        if (!onlyFiles && (arg == "-q")) {
            options->quiet = true;
            continue;
        }
        if (!onlyFiles && arg == "-y") {
            options->overwrite = true;
            continue;
        }
        if (!onlyFiles && arg == "-O") {
            if (i + 1 >= argc) return Fail("-O needs a directory name");
            ParseResult r = ApplyValued("output-dir", argv[++i], options);
            if (!r.ok) return r;
            continue;
        }
        if (!onlyFiles && arg == "-o") {
            if (i + 1 >= argc) return Fail("-o needs a file name (or - for stdout)");
            ParseResult r = ApplyValued("output", argv[++i], options);
            if (!r.ok) return r;
            continue;
        }
        // "--name=value" splits at the first '='. A valued option written without '=' takes the
        // next argument as its value, even when that argument starts with '-'.
        if (!onlyFiles && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string name = arg.substr(2);
            std::string value;
            const auto equals = name.find('=');
            const bool inlineValue = equals != std::string::npos;
            if (inlineValue) {
                value = name.substr(equals + 1);
                name = name.substr(0, equals);
            }
            if (TakesValue(name)) {
                if (!inlineValue) {
                    if (i + 1 >= argc) return Fail("--" + name + " needs a value");
                    value = argv[++i];
                }
                ParseResult r = ApplyValued(name, value, options);
                if (!r.ok) return r;
            } else {
                // A switch given with "=" is an error.
                if (inlineValue) return Fail("--" + name + " takes no value");
                ParseResult r = ApplySwitch(name, options);
                if (!r.ok) return r;
            }
            continue;
        }
        // A lone "-" is not caught here (its size is 1), so it stays an input: stdin.
        if (!onlyFiles && arg.size() > 1 && arg[0] == '-') {
            return Fail("unknown option " + arg + " (see venthra --help)");
        }
        // The first positional argument becomes input; every one, the first included, goes to
        // inputs.
        if (options->inputs.empty()) options->input = arg;
        options->inputs.push_back(arg);
    }
    // --help and --version skip the checks that follow, so they succeed with no input or output.
    if (options->help || options->version) return {};
    // A positive keyframe-window track needs --keyframes. Only the option's presence is tested,
    // not whether the list holds frames.
    if (options->tracks[track::keyframeWindow] > 0 && !options->keyFramesGiven) {
        const std::string window = std::to_string(options->tracks[track::keyframeWindow]);
        return Fail("--keyframe-window " + window +
                    " filters only frames near key frames, and no --keyframes were given: add "
                    "--keyframes LIST (or @FILE), or leave --keyframe-window out to filter "
                    "every frame");
    }
    if (options->input.empty()) return Fail("no input given (see venthra --help)");
    // With -O, CheckCollection alone decides, so the single-input checks below do not apply.
    if (!options->outputDirectory.empty()) return CheckCollection(*options);
    if (options->inputs.size() > 1) {
        return Fail("more than one input given ('" + options->inputs[0] + "' and '" +
                    options->inputs[1] + "'); for a collection add -O DIR");
    }
    if (options->outputExtensionGiven) {
        return Fail(
            "--format names the extension of the outputs of -O DIR; with -o, the "
            "output's own extension says it");
    }
    if (options->framesGiven && options->preview.wanted) {
        return Fail("--frames and --preview do not go together; preview frames without --frames");
    }
    // --preview without -o is allowed: only the previews are made.
    if (options->output.empty() && !options->preview.wanted) {
        return Fail("no output given: add -o OUTPUT (or -o - for a Y4M stream on stdout)");
    }
    return {};
}

// With one frame the path is used as given. With more, "-N" goes before the extension: "check.png"
// and frame 300 give "check-300.png". A dot that is the first character of the last '/' component
// does not start an extension, so "dir/.png" gives "dir/.png-300".
std::string PreviewPath(const PreviewRequest& preview, int64_t frame) {
    if (preview.frames.size() <= 1) return preview.path;
    const std::string number = "-" + std::to_string(frame);
    const auto slash = preview.path.rfind('/');
    const auto dot = preview.path.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    if (!hasExtension) return preview.path + number;
    return preview.path.substr(0, dot) + number + preview.path.substr(dot);
}

namespace {

struct RegionSide {
    int index;
    // The last valid index on this side's axis.
    int32_t last;  // the frame's last row or column
    const char* unit;
};

}  // namespace

ParseResult ResolveRegion(const Options& options, int32_t width, int32_t height,
                          std::array<int32_t, kTrackCount>* tracks) {
    *tracks = options.tracks;
    // The top and bottom sides are measured against the height, the left and right sides against
    // the width.
    const RegionSide sides[] = {{track::rangeTop, height - 1, "row"},
                                {track::rangeBottom, height - 1, "row"},
                                {track::rangeLeft, width - 1, "column"},
                                {track::rangeRight, width - 1, "column"}};
    for (const RegionSide& side : sides) {
        const bool first = side.index == track::rangeTop || side.index == track::rangeLeft;
        const std::string name = std::string("--") + kTracks[side.index].option;
        // A side left out takes the frame's first or last row or column.
        if (!options.trackGiven[side.index]) {
            (*tracks)[side.index] = first ? 0 : side.last;
            continue;
        }
        // At height 480, a top or bottom side above 479 fails with a message naming the valid rows
        // 0 to 479.
        if ((*tracks)[side.index] > side.last) {
            return Fail(name + " " + std::to_string((*tracks)[side.index]) + ": the frame's " +
                        side.unit + "s are 0 to " + std::to_string(side.last) + "; give at most " +
                        std::to_string(side.last) + ", or leave " + name + " out for the " +
                        (first ? "first " : "last ") + side.unit);
        }
    }
    struct Pair {
        int low, high;
        const char* unit;
        const char* extent;
    };
    const Pair pairs[] = {{track::rangeTop, track::rangeBottom, "row", "high"},
                          {track::rangeLeft, track::rangeRight, "column", "wide"}};
    for (const Pair& pair : pairs) {
        const int32_t low = (*tracks)[pair.low];
        const int32_t high = (*tracks)[pair.high];
        // A pair needs low below high. Equal values make a region one row or column across, which
        // fails; low above high fails as inverted, and the message suggests the swap.
        if (low < high) continue;
        // Left out, a region is the whole frame, however few rows or columns it has.
        if (!options.trackGiven[pair.low] && !options.trackGiven[pair.high]) continue;
        const std::string lowName = std::string("--") + kTracks[pair.low].option;
        const std::string highName = std::string("--") + kTracks[pair.high].option;
        const std::string given =
            lowName + " " + std::to_string(low) + " and " + highName + " " + std::to_string(high);
        if (low > high) {
            return Fail(given + " make an inverted region; write the smaller value to " + lowName +
                        " (" + lowName + " " + std::to_string(high) + " " + highName + " " +
                        std::to_string(low) + ")");
        }
        return Fail(given + " make a region one " + pair.unit + " " + pair.extent +
                    "; the filter needs at least two " + pair.unit + "s: make it larger, or " +
                    "leave both out for the whole frame");
    }
    return {};
}

std::string VersionText() {
    // AV_VERSION_MAJOR, _MINOR and _MICRO split the packed number each FFmpeg library's version
    // function returns.
    auto version = [](const char* name, unsigned v) {
        return std::string(name) + " " + std::to_string(AV_VERSION_MAJOR(v)) + "." +
               std::to_string(AV_VERSION_MINOR(v)) + "." + std::to_string(AV_VERSION_MICRO(v)) +
               "\n";
    };
    return std::string("venthra ") + VENTHRA_VERSION + "\n" +
           version("libavformat", avformat_version()) + version("libavcodec", avcodec_version()) +
           version("libavutil", avutil_version()) + version("libswscale", swscale_version());
}

std::string HelpText() {
    std::ostringstream out;
    out << "venthra: removes dot crawl (fine luma patterns that alternate from pixel to pixel\n"
           "and from frame to frame, left by composite video decoding) from real video.\n"
           "\n"
           "Usage: venthra [options] INPUT -o OUTPUT\n"
           "       venthra [options] INPUT... -O DIRECTORY\n"
           "\n"
           "INPUT and OUTPUT are any file the FFmpeg libraries read or write; '-' is a\n"
           "YUV4MPEG2 (Y4M) stream on stdin or stdout. The output format follows OUTPUT's\n"
           "extension. The video is written losslessly by default (FFV1 in .mkv, .avi and\n"
           ".nut, lossless H.264 in .mp4 and .mov, raw in .y4m; other containers need\n"
           "--codec); audio and other streams are copied where the container can hold them\n"
           "(audio it cannot hold is stored losslessly as ALAC, or the run is refused).\n"
           "Frame rate, size, pixel format, field order, colour tags and timestamps are\n"
           "kept. Planar YUV of any sampling (4:2:0, 4:2:2, 4:4:4, 4:1:1, 4:1:0, 4:4:0)\n"
           "and gray at 8 to 12 bits are filtered as they are, luma only; packed YUV is\n"
           "unpacked losslessly. Frames may be up to 1008 wide and 1024 high (NTSC 720x486,\n"
           "PAL 720x576, captures with VBI lines), filtered whole, both fields together.\n"
           "Frames the decoder reports as damaged but still decodes are filtered like any\n"
           "other and counted in one line at the end. An existing output file is kept\n"
           "unless -y is given.\n"
           "\n"
           "Examples:\n"
           "  venthra capture.avi -o clean.mkv\n"
           "  venthra --temporal --dot-threshold 7 --preview 300:check.png capture.mkv\n"
           "  ffmpeg -i tape.mkv -f yuv4mpegpipe - | venthra - -o - | x264 --demuxer y4m -o "
           "tape.264 -\n"
           "\n"
           "Filter settings (the module's sliders and check boxes). Thresholds are in the\n"
           "filter's luma scale, where black is 0 and white 4096 whatever the bit depth: one\n"
           "8-bit step is about 19. The region is the whole frame unless given; its rows and\n"
           "columns count from 0, lie inside the frame and span at least two of each.\n";
    // Generated from kTracks. Region sides describe frame-relative limits; every other track gets
    // its table range and default.
    for (int i = 0; i < kTrackCount; ++i) {
        const TrackSetting& t = kTracks[i];
        const bool first = i == track::rangeTop || i == track::rangeLeft;
        const std::string limits =
            IsRegionTrack(i)
                ? std::string(". From 0 to the frame's last ") +
                      (i == track::rangeTop || i == track::rangeBottom ? "row" : "column") +
                      ", default the " + (first ? "first" : "last") + " one."
                : ". Range " + std::to_string(t.minimum) + " to " + std::to_string(t.maximum) +
                      ", default " + std::to_string(t.defaultValue) + ".";
        out << "  --" << t.option << " N\n" << WrapParagraph(std::string(t.help) + limits);
    }
    // Each check is listed with its "--no-" form; a default of 1 reads "on", any other value
    // "off".
    for (const CheckSetting& c : kChecks) {
        out << "  --" << c.option << ", --no-" << c.option << "\n"
            << WrapParagraph(std::string(c.help) + ". Default " +
                             (c.defaultValue == 1 ? "on" : "off") + ".");
    }
    // The kernel names come from KernelChoiceNames, spliced into the fixed text.
    out << "  --adaptive\n"
           "      runs the line passes alone and the temporal pass followed by the line\n"
           "      passes, and takes, pixel by pixel, the temporal pass's change where it\n"
           "      removes dot crawl and the line passes' result where the picture moves\n"
           "      (the temporal pass runs whatever --temporal says). About 1.5 times the\n"
           "      time of --temporal on one thread; without -o, --preview adds a fourth\n"
           "      panel, green where the temporal pass's change was taken.\n"
           "  --keyframes LIST | --keyframes @FILE\n"
           "      frames that carry the key-frame mark, for --keyframe-window: comma-separated\n"
           "      frame numbers counted from 0, or a file with one number per line.\n"
           "      Default: none.\n"
           "\n"
           "Running:\n"
           "  -o OUTPUT, --output OUTPUT\n"
           "      where to write; '-' writes a Y4M stream to stdout. A file is written under a\n"
           "      temporary name and renamed only when it is complete. An existing file is\n"
           "      kept unless -y is given; the input is never overwritten. When the input\n"
           "      fails part of the way, the frames before the failure are kept as a whole file\n"
           "      named NAME.incomplete-N-frames.EXT beside OUTPUT.\n"
           "  -y, --overwrite\n"
           "      replace an existing output file.\n"
           "  --codec NAME\n"
           "      video encoder (e.g. ffv1, rawvideo, libx264, mpeg2video, prores_ks).\n"
           "      Default: lossless (see above); a lossy one is noted on stderr.\n"
           "  --codec-opt KEY=VALUE\n"
           "      an encoder option, repeatable (e.g. --codec-opt level=3).\n"
           "  --ffv1-encoder own|libavcodec|auto\n"
           "      which encoder writes the default FFV1 (no --codec or --codec-opt): venthra's\n"
           "      own, for planar YUV and gray of 8 to 16 bits (at 8 bits a whole run 1.3 to\n"
           "      3 times as fast; above 8 in far less memory on many threads), or\n"
           "      libavcodec's. Both write the same bytes; at start-up own is checked\n"
           "      against libavcodec on a test frame. own refuses a stream it cannot write;\n"
           "      auto (the default) then uses libavcodec and says why in a note.\n"
           "  --field-order tff|bff|progressive\n"
           "      how the input's frames are to be taken: interlaced top field first, bottom\n"
           "      field first, or progressive. Without it the order is what the input states\n"
           "      (DV is always bottom field first); given, it wins over the input. The order\n"
           "      is written wherever the output holds it (Y4M It/Ib, Matroska's field order,\n"
           "      interlaced coding by libx264, mpeg2video, prores_ks and mpeg4).\n"
           "  --threads N\n"
           "      frames filtered at once, 1 to 64. Default: one per core. The output is\n"
           "      byte-identical whatever N is.\n"
           "  --kernels " +
               KernelChoiceNames() +
               "\n"
               "      kernel set. Default auto: the widest this processor and system run.\n"
               "      scalar gives the same output on every machine (scalar-batched too, faster,\n"
               "      where AVX2 runs); avx2 and avx512 give exactly what sse gives.\n"
               "  --preview N:FILE.png, --preview N,M,...:FILE.png\n"
               "      writes frame N as three panels, before | after | changes (unchanged pixels\n"
               "      dimmed, brightened ones red, darkened ones blue), to judge the settings on "
               "one\n"
               "      frame. Several frames give FILE-N.png, FILE-M.png, ... Without -o, only\n"
               "      the previews are made, seeking in the input where it can. Existing files\n"
               "      are kept unless -y is given.\n"
               "  -O DIRECTORY, --output-dir DIRECTORY\n"
               "      a collection: every INPUT is filtered in turn into DIRECTORY/NAME.EXT, NAME\n"
               "      being the input's name without its extension. DIRECTORY is made (with its\n"
               "      parents) when missing. One line is said per file as it ends and a table at\n"
               "      the end (frames, damaged frames, time, status); a file that fails does not\n"
               "      stop the others, and the exit status is then 1. Outputs are only ever\n"
               "      complete under their own name (see -o), so an existing output is a\n"
               "      finished one and is skipped unless -y is given: a stopped collection is\n"
               "      resumed by running the same command again. Two inputs that would make the\n"
               "      same output are refused before anything starts; an input that is its own\n"
               "      output fails.\n"
               "  --format EXT\n"
               "      the container of the outputs of -O, by extension. Default: mkv.\n"
               "  --frames FIRST-LAST, --frames FIRST-\n"
               "      filter and write only frames FIRST to LAST (both included; frames count\n"
               "      from 0, as in ffmpeg; FIRST- runs to the end). The frames just outside are\n"
               "      still read as the neighbours of FIRST and LAST, and frames keep their\n"
               "      numbers for --keyframes, so these frames come out exactly as in a run over\n"
               "      the whole input. Their timestamps count from the piece's first frame, as\n"
               "      with ffmpeg -ss: pieces of one capture made in separate processes join\n"
               "      with ffmpeg's concat demuxer and -c copy into the frames and timestamps of\n"
               "      one run. A piece carries the video only; take the audio from the input\n"
               "      when joining (see the README). The frames before FIRST are decoded, not\n"
               "      filtered.\n"
               "  --strict\n"
               "      stop at the first frame the decoder reports as damaged, or decodes after\n"
               "      damaged data (exit status 1); the frames before it are kept as\n"
               "      NAME.incomplete-N-frames.EXT. Without it, damaged frames are filtered as\n"
               "      the decoder concealed them and counted in one line at the end.\n"
               "  -q, --quiet\n"
               "      no progress line (it is only shown when stderr is a terminal).\n"
               "  -h, --help\n"
               "      this text.\n"
               "  --version\n"
               "      the program's version and those of the FFmpeg libraries.\n"
               "\n"
               "Exit status: 0 when every frame was written and the output finalised; 1 on any\n"
               "error (one line on stderr says why); 2 for a usage error.\n";
    return out.str();
}

}  // namespace venthra
