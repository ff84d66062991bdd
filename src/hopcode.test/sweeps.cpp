// Sweeps of the hit statistics: over the number of hops of the hyperbolic
// congruence family, and over the multiplicity of the extended family.
// Only the codes of one swept value are held at a time.
#include <memory>
#include <vector>

#include "drivers.h"
#include "experiments.h"
#include "hittables.h"

using hopsim::announceCalculating;
using hopsim::announceCreating;
using hopsim::line;
using hopsim::lineBreaks;
using hopsim::put;
using hopsim::ScriptFile;

namespace {

// The console's side of a sweep: the banners of every value, the progress
// line of every pair, an empty line after the value's figures.
// `heading(parameter)` writes the line after the banners and tells the
// number of codes of the value.
template <class Heading>
hopsim::SweepHooks consoleHooks(std::unique_ptr<hopsim::PairLines>& lines, Heading heading) {
    hopsim::SweepHooks hooks;
    hooks.creating = [](int) { announceCreating(); };
    // The hooks keep a reference to the caller's pointer but their own copy of `heading`, so
    // `lines` has to outlive the sweep that runs them.
    hooks.calculating = [&lines, heading](int parameter) {
        announceCalculating();
        const int codes = heading(parameter);
        lineBreaks(2);
        // Made afresh for each value, because the number of codes changes with it. The pair hook
        // dereferences this pointer, so calculating has to run before the first pair of a value,
        // and no pair may follow done until the next calculating.
        lines = std::make_unique<hopsim::PairLines>(codes, codes);
    };
    hooks.pair = [&lines](int i, int j, const hopsim::PairFigures&) { lines->show(i, j); };
    hooks.done = [&lines](int) {
        lines.reset();
        lineBreaks();
    };
    hooks.share = &hopsim::tableShare();
    hooks.record = hopsim::tableRecord();
    // The console's sweeps show every code's trace lines.
    hooks.trace = hopsim::Trace::on;
    return hooks;
}

// " v1 v2 ..." : one value per swept record.
template <class Value>
void putVector(ScriptFile& file, const char* opening, const std::vector<HitStatParameter>& records,
               Value value) {
    // With the opening "M = [" and the values 4 and 6 the script gets "M = [ 4 6 ];" and an empty
    // line; without records it gets "M = [ ];", still a valid empty vector.
    file.put(opening);
    for (const HitStatParameter& record : records) file.put(" ", value(record));
    file.line(" ];");
    file.line();
}

// The plotting commands both sweeps end with, between their own labels.
void putPlot(ScriptFile& file, const char* bar, const char* xLabel, const char* yLabel,
             const char* hiddenXLabel, const char* curve, const char* title) {
    file.line("figure(1);");
    file.line("colormap([0.8125 0 0 ]);");
    file.line(bar);
    file.line(
        "set(gca,'FontSize',9,'LineWidth',2,'YGrid','on','XColor',[0 0 0.8125],'YColor',"
        "[0.8125 0 0]);");
    file.line(xLabel);
    file.line(yLabel);
    // Read after the bars are drawn, so that the second axes take over the limits and ticks the
    // bars settled on and the curve's points stand over their bars.
    file.line("xlimits1 = get(gca,'XLim');");
    file.line("xtick1 = get(gca,'XTick');");
    file.line();
    file.line("hold on;");
    file.line();
    // The second axes lie exactly on the first and have no background, so the bars show through;
    // their own scale on the right lets small ratios be read beside much larger bars. The curve
    // names ax2 as its parent, so it has to come after this.
    file.line(
        "ax2 = axes('Position',get(gca,'Position'),'XTick',xtick1,'XLim',xlimits1,"
        "'XAxisLocation','top','YAxisLocation','right','Color','none','LineWidth',2,"
        "'XColor',[0 0 0.5625],'YColor',[0 0 0.5625],'FontSize',9,'YGrid','on');");
    // Both callers pass a text that starts with a percent sign, which MATLAB skips as a comment.
    file.line(hiddenXLabel);
    file.line("ylabel('\\it{average hits / maximum hits}');");
    file.line();
    file.line("hold on;");
    file.line();
    file.line(curve);
    file.line();
    file.line(title);
}

double maxAverageOf(const HitStatParameter& record) { return record.tellMaxAverage(); }
double subMaxAverageOf(const HitStatParameter& record) { return record.tellSubMaxAverage(); }
double meanAverageOf(const HitStatParameter& record) { return record.tellMeanAverage(); }

}  // namespace

void hyperNhStats(const int& left, const int& right) {
    std::unique_ptr<hopsim::PairLines> lines;
    const std::vector<HitStatParameter> records =
        hopsim::hopsSweep(left, right, consoleHooks(lines, [](int p) {
                              // The banner shows the hops, not the swept p: p = 11 prints nh = 10
                              // and gives progress lines for 10 by 10 codes.
                              put("nh = ", p - 1);
                              return p - 1;
                          }));
    line("outputting...");
    // Opened only after the sweep, so a sweep that throws leaves an earlier script alone. The new
    // one takes its name when `file` is destroyed at the end of the function.
    ScriptFile file("./nh_stat.m");
    file.header(hopsim::analysisResults);
    putVector(file, "NH = [", records,
              [](const HitStatParameter& record) { return record.tellParameter(); });
    putVector(file, "M = [", records, maxAverageOf);
    putVector(file, "SM = [", records, subMaxAverageOf);
    putVector(file, "AV = [", records, meanAverageOf);
    putVector(file, "NAV = [", records, [](const HitStatParameter& record) {
        return record.tellMeanAverage() / (record.tellParameter() - 1);
    });
    putPlot(file, "b1 = bar(NH,NH);", "xlabel('\\it{N_h}');", "ylabel('\\it{T_f  (ns)}');",
            "%xlabel('\\it{N_h}');",
            "l1 = line(NH,NAV,'Parent',ax2,'Color',[0 0 0.5625],'LineWidth',2.5);",
            "title('HCCs normalized hit averages dependency on N_h','FontWeight','bold',"
            "'FontSize',11);");
}

void hyperExtNpStats(const int& hops, const int& maxMultiplicity) {
    std::unique_ptr<hopsim::PairLines> lines;
    const std::vector<HitStatParameter> records =
        hopsim::multiplicitySweep(hops, maxMultiplicity, consoleHooks(lines, [&hops](int m) {
                                      put("nh = ", hops, " multiplicity = ", m);
                                      // Integer division drops the remainder: 12 hops with
                                      // multiplicity 5 leave 2 codes. The POP vector below uses
                                      // the same formula, so the two have to change together.
                                      return hops / m;
                                  }));
    line("outputting...");
    ScriptFile file("./np_ext_stat.m");
    file.header(hopsim::analysisResults);
    // The hops stay fixed over this sweep, so they go into the script as a comment instead of a
    // vector.
    file.line("%% nh = ", hops);
    file.line();
    putVector(file, "X = [", records,
              [](const HitStatParameter& record) { return record.tellParameter(); });
    putVector(file, "POP = [", records,
              [&hops](const HitStatParameter& record) { return hops / record.tellParameter(); });
    putVector(file, "M = [", records, maxAverageOf);
    putVector(file, "SM = [", records, subMaxAverageOf);
    putVector(file, "AV = [", records, meanAverageOf);
    putVector(file, "NAV = [", records, [&hops](const HitStatParameter& record) {
        // The cast comes before the product, so it is formed in floating point and cannot overflow
        // an int. A mean of 1.8 at parameter 3 with 12 hops gives 1.8 / 36 = 0.05.
        return record.tellMeanAverage() / (static_cast<double>(record.tellParameter()) * hops);
    });
    putPlot(file, "b1 = bar(X,POP);", "xlabel('\\it{multiplicity}');",
            "ylabel('\\it{number of extended codes available}');", "%xlabel('\\it{multiplicity}');",
            "l1 = line(X,NAV,'Parent',ax2,'Color',[0 0 0.5625],'LineWidth',2.5);",
            "title('HCCXs normalized hits average dependency on N_p','FontWeight','bold',"
            "'FontSize',11);");
}
