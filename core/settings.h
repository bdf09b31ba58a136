// The filter's eight sliders and four check boxes: one table that both the host descriptor and
// the command-line options are built from, so the two can never disagree.
#pragma once

#include <array>
#include <cstdint>

namespace venthra {

namespace track {
enum : int32_t {
    spatialThreshold,
    temporalThreshold,
    keyframeWindow,
    dotThreshold,
    rangeTop,
    rangeBottom,
    rangeLeft,
    rangeRight,
};
}

namespace check {
enum : int32_t {
    removeHorizontal,
    removeVertical,
    removeTemporal,
    showRange,
};
}

inline constexpr int kTrackCount = 8;
inline constexpr int kCheckCount = 4;

// Labels are Shift_JIS (code page 932) bytes, as the host displays them.
struct TrackSetting {
    const char* identifier;
    const char* option;  // command-line long option, without the dashes
    const char* label;
    int32_t defaultValue;
    int32_t minimum;
    int32_t maximum;
    const char* help;
};

struct CheckSetting {
    const char* identifier;
    const char* option;
    const char* label;
    int32_t defaultValue;
    const char* help;
};

inline constexpr std::array<TrackSetting, kTrackCount> kTracks = {{
    {"spatialThreshold", "spatial-threshold",
     "2D"
     "\x82\xB5"
     "\x82\xAB"
     "\x82\xA2",
     150, 0, 500,
     "a pixel is rewritten only if it differs from the pixel above or below (left or right, "
     "for the vertical pass) by more than this"},
    {"temporalThreshold", "temporal-threshold",
     "3D"
     "\x82\xB5"
     "\x82\xAB"
     "\x82\xA2",
     50, 0, 200,
     "a pixel is rewritten only if it differs from the same pixel in the previous and the next "
     "frame by more than this"},
    {"keyframeWindow", "keyframe-window",
     "\xB7\xB0"
     "\x82\xA9"
     "\x82\xE7",
     0, 0, 10,
     "filter a frame only if it or one of the N-1 frames before it is a key frame; 0 filters "
     "every frame"},
    {"dotThreshold", "dot-threshold", "\xC4\xDE\xAF\xC4\xBC\xB7\xB2", 5, 0, 10,
     "how different the coefficients of one dot pattern may be; higher removes stronger "
     "patterns"},
    {"rangeTop", "range-top",
     "\x94\xCD"
     "\x88\xCD"
     "\x8F\xE3",
     0, 0, 479, "first row of the region to filter"},
    {"rangeBottom", "range-bottom",
     "\x94\xCD"
     "\x88\xCD"
     "\x89\xBA",
     479, 0, 479, "last row of the region (clamped to the frame)"},
    {"rangeLeft", "range-left",
     "\x94\xCD"
     "\x88\xCD"
     "\x8D\xB6",
     0, 0, 1007, "first column of the region"},
    {"rangeRight", "range-right",
     "\x94\xCD"
     "\x88\xCD"
     "\x89\x45",
     719, 0, 1007, "last column of the region (clamped to the frame)"},
}};

inline constexpr std::array<CheckSetting, kCheckCount> kChecks = {{
    {"removeHorizontal", "horizontal",
     "\x89\xA1"
     "\x83\x68"
     "\x83\x62"
     "\x83\x67"
     "\x8F\x9C"
     "\x8B\x8E",
     1, "line pass along rows"},
    {"removeVertical", "vertical",
     "\x8F\x63"
     "\x83\x68"
     "\x83\x62"
     "\x83\x67"
     "\x8F\x9C"
     "\x8B\x8E",
     1, "line pass along columns"},
    {"removeTemporal", "temporal",
     "\x8E\x9E"
     "\x8A\xD4"
     "\x8E\xB2"
     "\x83\x68"
     "\x83\x62"
     "\x83\x67"
     "\x8F\x9C"
     "\x8B\x8E",
     0, "temporal pass, before the line passes"},
    {"showRange", "show-range",
     "\x94\xCD"
     "\x88\xCD"
     "\x95\x5C"
     "\x8E\xA6",
     0, "invert the region instead of filtering, to see where it lies"},
}};

// One frame's settings as the filter uses them, read from the host's slider and check values
// (indexed as above). A check is a whole int32 word on the host's side; only the value 1 means
// on, so that any other word a host leaves there filters nothing it did not ask for.
struct FilterSettings {
    int32_t spatialThreshold;
    int32_t temporalThreshold;
    int32_t keyframeWindow;
    int32_t dotThreshold;
    int32_t rangeTop;
    int32_t rangeBottom;
    int32_t rangeLeft;
    int32_t rangeRight;
    bool removeHorizontal;
    bool removeVertical;
    bool removeTemporal;
    bool showRange;
};

inline FilterSettings SettingsFromValues(const int32_t* trackValues, const int32_t* checkValues) {
    return FilterSettings{trackValues[track::spatialThreshold],
                          trackValues[track::temporalThreshold],
                          trackValues[track::keyframeWindow],
                          trackValues[track::dotThreshold],
                          trackValues[track::rangeTop],
                          trackValues[track::rangeBottom],
                          trackValues[track::rangeLeft],
                          trackValues[track::rangeRight],
                          checkValues[check::removeHorizontal] == 1,
                          checkValues[check::removeVertical] == 1,
                          checkValues[check::removeTemporal] == 1,
                          checkValues[check::showRange] == 1};
}

template <typename Row, std::size_t N, typename Field>
constexpr std::array<int32_t, N> SettingColumn(const std::array<Row, N>& rows, Field Row::*field) {
    std::array<int32_t, N> column{};
    for (std::size_t i = 0; i < N; ++i) column[i] = rows[i].*field;
    return column;
}

}  // namespace venthra
