#include "ffv1/line_residuals.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <vector>

#include "ffv1/line_coder.h"

namespace ffv1 {
namespace {

TEST(GradientClasses, BoundariesAndSigns) {
    struct Case {
        int difference, cls;
    };
    const Case cases[] = {{0, 0},     {1, 1},    {2, 2},     {4, 2},    {5, 3},    {11, 3},
                          {12, 4},    {34, 4},   {35, 5},    {127, 5},  {-1, -1},  {-2, -2},
                          {-4, -2},   {-5, -3},  {-11, -3},  {-12, -4}, {-34, -4}, {-35, -5},
                          {-127, -5}, {128, -5}, {-128, -5}, {255, -1}, {-255, 1}};
    for (const Case& c : cases) EXPECT_EQ(QuantiseGradient(c.difference), c.cls) << c.difference;
}

// Two lines in buffers with the coder's margins; the margins hold junk, as they may.
struct LinePair {
    std::vector<uint8_t> cur, prev;
    explicit LinePair(int width)
        : cur(width + 2 * kLinePad, 0xA5), prev(width + 2 * kLinePad, 0x5A) {}
    uint8_t* Cur() { return cur.data() + kLinePad; }
    uint8_t* Prev() { return prev.data() + kLinePad; }
};

enum class Fill { noise, extremes, nearlyFlat };

void FillPair(LinePair& pair, int width, Fill fill, std::mt19937& random) {
    for (int x = -1; x <= width; ++x) {
        uint8_t a = static_cast<uint8_t>(random()), b = static_cast<uint8_t>(random());
        if (fill == Fill::extremes) {
            a = (a & 1) ? 255 : 0;
            b = (b & 1) ? 255 : 0;
        } else if (fill == Fill::nearlyFlat) {
            a = static_cast<uint8_t>(128 + a % 3);
            b = static_cast<uint8_t>(128 + b % 3);
        }
        if (x < width) pair.Cur()[x] = a;
        pair.Prev()[x] = b;
    }
}

// The same lines through the generic coder and through codeLine: the same bits and states.
void ExpectSameCoding(CodeLineFn codeLine) {
    std::mt19937 random(11);
    const int width = 333;
    std::vector<GolombState> statesA(666, kFreshGolombState), statesB(666, kFreshGolombState);
    std::vector<uint8_t> bytesA(64 * 1024), bytesB(64 * 1024);
    PlaneCoder a, b;
    StartBitWriter(a.bits, bytesA.data());
    StartBitWriter(b.bits, bytesB.data());
    a.states = statesA.data();
    b.states = statesB.data();
    for (int line = 0; line < 60; ++line) {
        LinePair pair(width);
        FillPair(pair, width, static_cast<Fill>(line % 3), random);
        std::vector<uint16_t> contexts(width + 2 * kLinePad);
        std::vector<int8_t> residuals(width + 2 * kLinePad);
        LineResidualsScalar(pair.Cur(), pair.Prev(), width, contexts.data(), residuals.data());
        if (line % 5 == 4) std::fill(residuals.begin(), residuals.end(), 0);  // long runs
        CodeLineGeneric(a, contexts.data(), residuals.data(), width);
        codeLine(b, contexts.data(), residuals.data(), width);
    }
    const int sizeA = FinishBitWriter(a.bits), sizeB = FinishBitWriter(b.bits);
    ASSERT_EQ(sizeA, sizeB);
    EXPECT_EQ(std::vector<uint8_t>(bytesA.begin(), bytesA.begin() + sizeA),
              std::vector<uint8_t>(bytesB.begin(), bytesB.begin() + sizeB));
    EXPECT_EQ(a.runIndex, b.runIndex);
    for (size_t i = 0; i < statesA.size(); ++i) {
        EXPECT_EQ(statesA[i].drift, statesB[i].drift);
        EXPECT_EQ(statesA[i].errorSum, statesB[i].errorSum);
        EXPECT_EQ(statesA[i].bias, statesB[i].bias);
        EXPECT_EQ(statesA[i].count, statesB[i].count);
    }
}

// Every other form of the residuals against the scalar one, each forced in turn: widths around
// the wide forms' blocks, lines of every kind.
TEST(LineResiduals, EveryFormEqualsScalar) {
    const venthra::ProcessorAndSystem machine = venthra::ThisProcessorAndSystem();
    int checked = 0;
    for (const LineResidualsForm& form : kLineResidualsForms) {
        if (form.residuals == LineResidualsScalar) continue;
        if (!form.runs(machine)) {
            std::cout << "form " << form.name << " not checked: this processor does not run it\n";
            continue;
        }
        ++checked;
        std::mt19937 random(7);
        std::vector<int> widths;
        for (int w = 1; w <= 70; ++w) widths.push_back(w);
        for (int w : {95, 96, 97, 360, 361, 720, 1008}) widths.push_back(w);
        for (Fill fill : {Fill::noise, Fill::extremes, Fill::nearlyFlat}) {
            for (int width : widths) {
                LinePair pair(width);
                FillPair(pair, width, fill, random);
                std::vector<uint16_t> contextsScalar(width), contextsForm(width + 2 * kLinePad);
                std::vector<int8_t> residualsScalar(width), residualsForm(width + 2 * kLinePad);
                LineResidualsScalar(pair.Cur(), pair.Prev(), width, contextsScalar.data(),
                                    residualsScalar.data());
                form.residuals(pair.Cur(), pair.Prev(), width, contextsForm.data(),
                               residualsForm.data());
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ(contextsForm[x], contextsScalar[x])
                        << form.name << ", width " << width << " x " << x;
                    ASSERT_EQ(residualsForm[x], residualsScalar[x])
                        << form.name << ", width " << width << " x " << x;
                }
            }
        }
    }
    if (checked == 0) GTEST_SKIP() << "this processor runs the scalar form only";
}

// Every other form of the coder against the generic one, each forced in turn: the same bits and
// states over lines of every kind, the states carried from line to line.
TEST(LineCoder, EveryFormEqualsGeneric) {
    const venthra::ProcessorAndSystem machine = venthra::ThisProcessorAndSystem();
    int checked = 0;
    for (const CodeLineForm& form : kCodeLineForms) {
        if (form.codeLine == CodeLineGeneric) continue;
        if (!form.runs(machine)) {
            std::cout << "form " << form.name << " not checked: this processor does not run it\n";
            continue;
        }
        ++checked;
        SCOPED_TRACE(form.name);
        ExpectSameCoding(form.codeLine);
    }
    if (checked == 0) GTEST_SKIP() << "this processor runs the generic form only";
}

TEST(LineResiduals, ContextSignFoldsTheResidual) {
    // Left above top, top above top-right: the gradients' classes, and a negative context
    // negates the residual before it is wrapped to 8 bits.
    LinePair pair(1);
    pair.Cur()[-1] = 0;
    pair.Prev()[-1] = 255;
    pair.Prev()[0] = 0;
    pair.Prev()[1] = 0;
    pair.Cur()[0] = 128;
    uint16_t context = 0;
    int8_t residual = 0;
    LineResidualsScalar(pair.Cur(), pair.Prev(), 1, &context, &residual);
    // q(L-LT) = q(-255 & 255 = 1) = 1; q(LT-T) = q(255) = -1; q(T-RT) = 0: 1 - 11 < 0.
    EXPECT_EQ(context, 10);
    // Prediction: median(0, 0, 0 + 0 - 255) = 0; 128 negated is -128.
    EXPECT_EQ(residual, -128);
}

}  // namespace
}  // namespace ffv1
