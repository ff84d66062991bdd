// Sweeps of the hit statistics: over the number of hops of the hyperbolic
// congruence family, and over the multiplicity of the extended family.
// Only the codes of one swept value are held at a time.
#include "drivers.h"
#include "experiments.h"

using hopsim::announceCalculating;
using hopsim::announceCreating;
using hopsim::CodeHandle;
using hopsim::line;
using hopsim::lineBreaks;
using hopsim::newCode;
using hopsim::put;
using hopsim::releaseInOrder;
using hopsim::requireAffordableCodes;
using hopsim::ScriptFile;

namespace {

// The averages of the three figures over every ordered pair of the codes.
void averageEveryPair(HitStatParameter& record, const std::vector<CodeHandle>& codes) {
    hopsim::sumsOfEveryPair(codes, codes).setAveragesOf(record);
}

// " v1 v2 ..." : one value per swept record.
template <class Value>
void putVector(ScriptFile& file, const char* opening,
               const std::vector<std::unique_ptr<HitStatParameter>>& records, Value value) {
    file.put(opening);
    for (const auto& record : records) {
        if (record) file.put(" ", value(*record));
    }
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
    file.line("xlimits1 = get(gca,'XLim');");
    file.line("xtick1 = get(gca,'XTick');");
    file.line();
    file.line("hold on;");
    file.line();
    file.line(
        "ax2 = axes('Position',get(gca,'Position'),'XTick',xtick1,'XLim',xlimits1,"
        "'XAxisLocation','top','YAxisLocation','right','Color','none','LineWidth',2,"
        "'XColor',[0 0 0.5625],'YColor',[0 0 0.5625],'FontSize',9,'YGrid','on');");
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
    std::vector<std::unique_ptr<HitStatParameter>> slots(hopsim::sweptPrimes.size());
    for (std::size_t k = 0; k < hopsim::sweptPrimes.size(); ++k) {
        const int p = hopsim::sweptPrimes[k];
        if (p < left || p > right) continue;
        slots[k] = std::make_unique<HitStatParameter>();
        slots[k]->setParameter(p);
        const int nh = p - 1;
        std::vector<CodeHandle> codes;
        codes.reserve(static_cast<std::size_t>(nh));
        announceCreating();
        for (int a = 1; a <= nh; ++a) codes.push_back(newCode<HyperHopCode>(nh, a));
        announceCalculating();
        put("nh = ", nh);
        lineBreaks(2);
        averageEveryPair(*slots[k], codes);
        lineBreaks();
        releaseInOrder(codes);
    }
    line("outputting...");
    ScriptFile file("./nh_stat.m");
    file.header(hopsim::analysisResults);
    putVector(file, "NH = [", slots,
              [](const HitStatParameter& record) { return record.tellParameter(); });
    putVector(file, "M = [", slots, maxAverageOf);
    putVector(file, "SM = [", slots, subMaxAverageOf);
    putVector(file, "AV = [", slots, meanAverageOf);
    putVector(file, "NAV = [", slots, [](const HitStatParameter& record) {
        return record.tellMeanAverage() / (record.tellParameter() - 1);
    });
    putPlot(file, "b1 = bar(NH,NH);", "xlabel('\\it{N_h}');", "ylabel('\\it{T_f  (ns)}');",
            "%xlabel('\\it{N_h}');",
            "l1 = line(NH,NAV,'Parent',ax2,'Color',[0 0 0.5625],'LineWidth',2.5);",
            "title('HCCs normalized hit averages dependency on N_h','FontWeight','bold',"
            "'FontSize',11);");
    slots.clear();
}

void hyperExtNpStats(const int& hops, const int& maxMultiplicity) {
    const int multiplicities = min(hops / 2, maxMultiplicity);
    std::vector<std::unique_ptr<HitStatParameter>> slots;
    for (int m = 1; m <= multiplicities; ++m) {
        const int count = hops / m;
        requireAffordableCodes(count, static_cast<long long>(m) * hops);
        slots.push_back(std::make_unique<HitStatParameter>());
        HitStatParameter& record = *slots.back();
        record.setParameter(m);
        std::vector<CodeHandle> codes;
        codes.reserve(static_cast<std::size_t>(count));
        announceCreating();
        for (int i = 0; i < count; ++i) codes.push_back(newCode<HyperExtHopCode>(m, hops, i + 1));
        announceCalculating();
        put("nh = ", hops, " multiplicity = ", m);
        lineBreaks(2);
        averageEveryPair(record, codes);
        lineBreaks();
        releaseInOrder(codes);
    }
    line("outputting...");
    ScriptFile file("./np_ext_stat.m");
    file.header(hopsim::analysisResults);
    file.line("%% nh = ", hops);
    file.line();
    putVector(file, "X = [", slots,
              [](const HitStatParameter& record) { return record.tellParameter(); });
    putVector(file, "POP = [", slots,
              [&hops](const HitStatParameter& record) { return hops / record.tellParameter(); });
    putVector(file, "M = [", slots, maxAverageOf);
    putVector(file, "SM = [", slots, subMaxAverageOf);
    putVector(file, "AV = [", slots, meanAverageOf);
    putVector(file, "NAV = [", slots, [&hops](const HitStatParameter& record) {
        return record.tellMeanAverage() / (static_cast<double>(record.tellParameter()) * hops);
    });
    putPlot(file, "b1 = bar(X,POP);", "xlabel('\\it{multiplicity}');",
            "ylabel('\\it{number of extended codes available}');", "%xlabel('\\it{multiplicity}');",
            "l1 = line(X,NAV,'Parent',ax2,'Color',[0 0 0.5625],'LineWidth',2.5);",
            "title('HCCXs normalized hits average dependency on N_p','FontWeight','bold',"
            "'FontSize',11);");
    slots.clear();
}
