#include "findings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "diagnostics.h"

namespace pcm::verify {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double firstTimeBelow(const SteadyStateResult& r, double level) {
    for (std::size_t k = 0; k < r.maxError.size(); ++k)
        if (r.maxError[k] < level) return r.timeHours[k];
    return kNaN;
}

SteadyGrid steadyGrid(const SteadyStateCase& c, double settledError) {
    SteadyGrid g;
    g.nodeCount = c.nodeCount;
    g.spacing = c.thickness / (c.nodeCount - 1);
    g.result = runSteadyState(c);
    g.settledHours = firstTimeBelow(g.result, settledError);
    return g;
}

// The spacing ratio of two grids over the same thickness, formed from the
// node counts so that it is exact.
double spacingRatio(int coarseNodes, int fineNodes) {
    return static_cast<double>(fineNodes - 1) / static_cast<double>(coarseNodes - 1);
}

}  // namespace

// ------------------------------------------------------------------ 1

SteadyFindings findSteadyState() {
    SteadyFindings f;
    for (int n : {2, 3, 5, 11, 21, 41}) {
        SteadyStateCase c = f.base;
        c.nodeCount = n;
        f.grids.push_back(steadyGrid(c, f.settledError));
    }
    // With a latent-heat peak the steady state is the same line; only the way
    // there is slower.
    f.peakCase.peakSpecificHeat = 20000.0;
    f.peakCase.hours = 48.0;
    f.withPeak = steadyGrid(f.peakCase, f.settledError);
    for (double hours : {0.1, 0.25, 1.0, 24.0}) {
        SteadyStateCase c = f.base;
        c.hostStepHours = f.snapshotStepHours;
        c.hours = hours;
        f.snapshots.push_back({hours, runSteadyState(c)});
    }

    f.errorGrowsWithNodes = true;
    for (std::size_t i = 0; i < f.grids.size(); ++i) {
        f.worstFinalError = std::max(f.worstFinalError, f.grids[i].result.finalMaxError);
        if (i > 0 && f.grids[i].result.finalMaxError < f.grids[i - 1].result.finalMaxError)
            f.errorGrowsWithNodes = false;
    }
    f.exactOnEveryGrid = f.worstFinalError <= f.tolerance;
    const auto same = std::find_if(f.grids.begin(), f.grids.end(),
                                   [&](const SteadyGrid& g) { return g.nodeCount == f.peakCase.nodeCount; });
    f.peakOnlySlowsTheApproach = same != f.grids.end() && f.withPeak.result.finalMaxError <= f.tolerance &&
                                 f.withPeak.settledHours > same->settledHours;
    return f;
}

// ------------------------------------------------------------------ 2

TransientFindings findTransient() {
    TransientFindings f;
    f.biot = f.base.filmCoefficient * f.base.thickness / f.material.conductivity;
    f.fourier = f.material.diffusivity() * f.base.hours * 3600.0 / (f.base.thickness * f.base.thickness);
    f.eigenvalues = slabEigenvalues(f.biot, 4000);
    f.hostStepSeconds = f.base.hostStepHours * 3600.0;

    for (int n : {3, 5, 9, 17, 33, 65, 129}) {
        TransientCase c = f.base;
        c.nodeCount = n;
        TransientGrid g;
        g.nodeCount = n;
        g.spacing = c.thickness / (n - 1);
        g.result = runTransient(c, f.eigenvalues, f.material);
        if (!f.grids.empty()) {
            g.maxErrorOrder = observedOrder(f.grids.back().result.maxError, g.result.maxError);
            g.finalErrorOrder = observedOrder(f.grids.back().result.finalError, g.result.finalError);
        }
        const TransientResult& r = g.result;
        double worst = -1.0;
        for (std::size_t k = 0; k < r.timeHours.size(); ++k) {
            const double e =
                std::max(std::fabs(r.leftFace[k] - r.leftExact[k]), std::fabs(r.rightFace[k] - r.rightExact[k]));
            if (e > worst) {
                worst = e;
                g.worstErrorHours = r.timeHours[k];
            }
        }
        if (r.subStep == f.hostStepSeconds) f.hostStepBoundGrids.push_back(n);
        f.worstErrorHostSteps =
            std::max(f.worstErrorHostSteps, static_cast<int>(std::lround(g.worstErrorHours / f.base.hostStepHours)));
        f.grids.push_back(std::move(g));
    }
    f.spaceOrderFinal = f.grids.back().finalErrorOrder;
    f.spaceOrderMax = f.grids.back().maxErrorOrder;
    f.coarsestNodes = f.grids.front().nodeCount;
    f.coarsestMaxError = f.grids.front().result.maxError;
    f.finestNodes = f.grids.back().nodeCount;
    f.finestFinalError = f.grids.back().result.finalError;

    // Time alone: the same grid with ever shorter sub-steps, measured against
    // a run with many times more sub-steps, isolates the forward-Euler error.
    TransientCase timeCase = f.base;
    timeCase.nodeCount = f.timeGridNodes;
    TransientCase reference = timeCase;
    reference.subStepRefinement = f.referenceRefinement;
    const TransientResult ref = runTransient(reference, f.eigenvalues, f.material);
    for (int m : {1, 2, 4, 8}) {
        timeCase.subStepRefinement = m;
        const TransientResult r = runTransient(timeCase, f.eigenvalues, f.material);
        TimeRefinement t;
        t.refinement = m;
        t.subStep = r.subStep;
        for (std::size_t k = 0; k < r.leftFace.size(); ++k)
            t.difference = std::max({t.difference, std::fabs(r.leftFace[k] - ref.leftFace[k]),
                                     std::fabs(r.rightFace[k] - ref.rightFace[k])});
        if (!f.timeRuns.empty()) t.order = observedOrder(f.timeRuns.back().difference, t.difference);
        f.timeRuns.push_back(t);
    }
    f.timeOrder = f.timeRuns.back().order;
    return f;
}

// ------------------------------------------------------------------ 3

EnergyFindings findEnergyBalance() {
    EnergyFindings f;
    f.grids = {3, 6, 11, 21, 41};
    f.hostSeconds = {3600, 900, 300, 60, 10};
    f.latentHeat = peakLatentHeat(f.base.peakSpecificHeat, f.base.peakWidth);
    f.layerLatentHeat = f.material.density * f.base.thickness * f.latentHeat;
    f.standardHostSeconds = f.base.hostStepHours * 3600.0;
    f.standard = runEnergyBalance(f.base, f.material);
    f.standardImbalance = f.standard.relativeImbalance;
    f.standardMissed = f.standard.imbalance / f.layerLatentHeat;

    for (int n : f.grids) {
        for (double h : f.hostSeconds) {
            EnergyBalanceCase c = f.base;
            c.nodeCount = n;
            c.hostStepHours = h / 3600.0;
            f.runs.push_back({n, h, runEnergyBalance(c, f.material)});
            const EnergyRun& run = f.runs.back();
            if (n == f.base.nodeCount && h == f.hostSeconds.front()) f.longestStep = run;
            if (n == f.base.nodeCount && h == f.hostSeconds.back()) f.shortestStep = run;
        }
    }

    EnergyBalanceCase plain = f.base;
    plain.peakSpecificHeat = 0.0;
    f.withoutPeak = runEnergyBalance(plain, f.material);

    // Orders in the spacing from the standard grid to the finest, at the
    // standard host step.
    const EnergyRun* previous = nullptr;
    for (const EnergyRun& run : f.runs) {
        if (run.hostSeconds != f.standardHostSeconds || run.nodeCount < f.base.nodeCount) continue;
        if (previous)
            f.orders.push_back({previous->nodeCount, run.nodeCount,
                                observedOrder(previous->result.relativeImbalance, run.result.relativeImbalance,
                                              spacingRatio(previous->nodeCount, run.nodeCount))});
        previous = &run;
    }
    f.finestNodes = previous->nodeCount;
    f.finestImbalance = previous->result.relativeImbalance;
    f.finestOrder = f.orders.back().order;

    // Peak width at fixed latent heat: how narrow before the peak is stepped over?
    f.fewestPeakStep = std::numeric_limits<double>::infinity();
    for (double w : {4.0, 1.0, 0.25, 0.0625, 0.01, 0.0025, 0.000625, 0.0001}) {
        EnergyBalanceCase c = f.base;
        c.peakWidth = w;
        c.peakSpecificHeat = f.latentHeat / peakSpread(w);
        EnergyWidthRun run{w, c.peakSpecificHeat, runEnergyBalance(c, f.material), 0.0};
        run.missed = run.result.imbalance / f.layerLatentHeat;
        if (f.badWidth == 0) {
            if (run.missed <= f.missedLimit) {
                f.safeWidth = w;
                f.safeMissed = std::max(f.safeMissed, std::fabs(run.missed));
                f.safePeakStep = std::max(f.safePeakStep, run.result.maxPeakStep);
            } else {
                f.badWidth = w;
                f.badMissed = run.missed;
                f.badPeakStep = run.result.maxPeakStep;
            }
        }
        f.narrowestWidth = w;
        f.narrowestMissed = run.missed;
        f.fewestPeakStep = std::min(f.fewestPeakStep, run.result.maxPeakStep);
        f.mostPeakStep = std::max(f.mostPeakStep, run.result.maxPeakStep);
        f.widths.push_back(std::move(run));
    }
    return f;
}

// ------------------------------------------------------------------ 4

FrontFindings findMeltingFront() {
    FrontFindings f;
    f.drive = f.base.fluidTemperature - f.base.peakTemperature;
    // The Gaussian's share below peakTemperature - k sqrt(width).
    f.latentBelowStart = 0.5 * std::erfc(f.base.subcoolingWidths);
    f.widths = {4.0, 1.0, 0.25, 0.0625, 0.01};

    for (int n : {31, 61, 121}) {
        FrontGrid g;
        g.nodeCount = n;
        g.spacing = f.base.thickness / (n - 1);
        for (double w : f.widths) {
            MeltingFrontCase c = f.base;
            c.nodeCount = n;
            c.peakWidth = w;
            g.byWidth.push_back(runMeltingFront(c, f.material));
        }
        g.smallestImbalance = g.largestImbalance = g.byWidth.front().relativeImbalance;
        for (const MeltingFrontResult& r : g.byWidth) {
            g.faceJump = std::max(g.faceJump, r.maxStepRise);
            g.smallestImbalance = std::min(g.smallestImbalance, r.relativeImbalance);
            g.largestImbalance = std::max(g.largestImbalance, r.relativeImbalance);
        }
        f.grids.push_back(std::move(g));
    }
    const FrontGrid& coarsest = f.grids.front();
    const FrontGrid& finest = f.grids.back();
    const auto widthIndex = [&](double w) {
        return static_cast<std::size_t>(std::find(f.widths.begin(), f.widths.end(), w) - f.widths.begin());
    };

    // Neither the Stefan number nor the exact front depends on the grid or the width.
    const MeltingFrontResult& any = coarsest.byWidth.front();
    f.stefan = any.stefan;
    f.gamma = any.gamma;
    f.finalExactFront = any.exact.back();

    for (double target : {0.05, 0.02, 0.01}) {
        WidthForTarget t{target, 0.0};
        for (std::size_t wi = 0; wi < f.widths.size(); ++wi)
            if (finest.byWidth[wi].maxRelativeError <= target) t.widestWidth = std::max(t.widestWidth, f.widths[wi]);
        f.targets.push_back(t);
    }

    f.coarseSubStep = coarsest.byWidth.front().subStep;
    LayerInputs withoutFilms;
    withoutFilms.conductivity = f.material.conductivity;
    withoutFilms.density = f.material.density;
    withoutFilms.baseSpecificHeat = f.material.baseSpecificHeat;
    withoutFilms.nodeSpacing = coarsest.spacing;
    f.coarseInnerBound = chooseSubStep(withoutFilms, f.base.hostStepHours).stableStep;

    const double widest = *std::max_element(f.widths.begin(), f.widths.end());
    f.widestTwoPhaseError = finest.byWidth.at(widthIndex(widest)).finalTwoPhaseRelativeError;
    for (const FrontGrid& g : f.grids) {
        for (std::size_t wi = 0; wi < f.widths.size(); ++wi) {
            if (f.widths[wi] == widest) continue;
            f.narrowerWidth = std::max(f.narrowerWidth, f.widths[wi]);
            f.narrowerTwoPhaseError = std::max(f.narrowerTwoPhaseError, g.byWidth[wi].finalTwoPhaseRelativeError);
        }
    }
    const MeltingFrontResult& example = finest.byWidth.at(widthIndex(f.exampleWidth));
    f.exampleFinalError = example.finalError / example.exact.back();
    f.quotedImbalanceCoarse = coarsest.byWidth.at(widthIndex(f.quotedWidth)).relativeImbalance;
    f.quotedImbalanceFine = finest.byWidth.at(widthIndex(f.quotedWidth)).relativeImbalance;
    return f;
}

}  // namespace pcm::verify
