#include "runner/paper_html.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>

#include "runner/digit_table.h"
#include "runner/paper_chart.h"
#include "runner/utf8_text.h"

namespace ledgrix {
namespace {

constexpr const char* kStyle = R"css(
:root { color-scheme: light; }
body { font: 10.5pt/1.4 "Liberation Sans", Arial, Helvetica, sans-serif; color: #111; margin: 24px auto; max-width: 1100px; padding: 0 16px; }
h1 { font-size: 18pt; margin: 0 0 4px; }
h2 { font-size: 13pt; margin: 28px 0 6px; border-bottom: 2px solid #333; padding-bottom: 2px; }
h3 { font-size: 11pt; margin: 14px 0 4px; }
.status { font-weight: bold; padding: 1px 8px; border-radius: 3px; }
.status.ok { background: #d8f0d8; } .status.failed { background: #f6d2cc; }
table { border-collapse: collapse; margin: 6px 0; }
th, td { border: 1px solid #bbb; padding: 2px 6px; vertical-align: top; text-align: left; }
thead { display: table-header-group; }
thead th { background: #eee; }
tr { break-inside: avoid; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.null { color: #888; }
table.facts th { width: 15em; background: #f4f4f4; }
td.hash, .hash { font-family: "Liberation Mono", monospace; font-size: 9pt; word-break: break-all; }
.rows { overflow-x: auto; }
.rows td { white-space: pre-wrap; word-break: break-word; }
.more, .cut { color: #555; font-style: italic; }
.count { font-weight: bold; margin: 4px 0; }
.flagged { color: #a02010; }
pre.sql { font: 9pt/1.35 "Liberation Mono", monospace; background: #f7f7f7; border: 1px solid #ddd; padding: 6px 8px; white-space: pre-wrap; word-break: break-word; counter-reset: line; }
pre.sql span.line { display: block; padding-left: 3.5em; text-indent: -3.5em; }
pre.sql span.line::before { counter-increment: line; content: counter(line); display: inline-block; width: 2.8em; margin-right: 0.7em; text-align: right; color: #999; text-indent: 0; }
figure { margin: 10px 0; break-inside: avoid; page-break-inside: avoid; }
svg.digit-chart { max-width: 100%; height: auto; font-family: "Liberation Sans", Arial, sans-serif; }
svg .chart-title { font-size: 14px; font-weight: bold; } svg .chart-facts { font-size: 12px; fill: #333; }
.signoff { break-inside: avoid; page-break-inside: avoid; }
.signoff table { width: 100%; }
.signoff td { border: none; padding: 14px 6px 2px; }
.signoff input, .signoff textarea { font: inherit; border: none; border-bottom: 1px solid #333; width: 100%; background: transparent; }
.signoff textarea { border: 1px solid #333; height: 7em; }
.note { color: #555; font-size: 9pt; }
@page { margin: 16mm 14mm 18mm; @bottom-center { content: "Page " counter(page) " of " counter(pages); font-size: 9pt; } }
@media print { body { margin: 0; max-width: none; } .rows { overflow: visible; } h2 { break-after: avoid; } }
)css";

std::string number(long value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return (value < 0 ? "-" : "") + digits;
}

std::string rowsText(long rows) { return number(rows) + (rows == 1 ? " row" : " rows"); }

std::string localTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z (UTC%z)", &parts);
    return text;
}

std::string milliseconds(double ms) {
    char text[48];
    if (ms < 1000) {
        std::snprintf(text, sizeof text, "%.1f ms", ms);
    } else {
        std::snprintf(text, sizeof text, "%.3f s", ms / 1000);
    }
    return text;
}

std::string factRow(const std::string& label, const std::string& valueHtml) {
    return "<tr><th scope=\"row\">" + htmlText(label) + "</th><td>" + valueHtml + "</td></tr>\n";
}

std::string digestHtml(const FileDigest& digest) {
    if (digest.hashed()) {
        return "<span class=\"hash\">SHA-256 " + digest.sha256 + "</span> (" + number(static_cast<long>(digest.size)) +
               " bytes)";
    }
    if (!digest.exists) return "<span class=\"note\">missing</span>";
    return "<span class=\"note\">not hashed" + (digest.error.empty() ? std::string() : ": " + htmlText(digest.error)) +
           "</span>";
}

// A value shown in a table cell, cut at kCellCharacters (point 2).
std::string cellHtml(const std::string& text, const std::string& report) {
    const std::string valid = validText(text);
    const std::size_t characters = characterCount(valid);
    if (characters <= kCellCharacters) return htmlText(valid);
    return htmlText(std::string_view(valid).substr(0, prefixBytes(valid, kCellCharacters))) +
           "<span class=\"cut\">… (" + number(static_cast<long>(characters - kCellCharacters)) +
           " more characters in " + htmlText(report) + ")</span>";
}

// A flat JSON object's members, key and value text, or nothing when text is
// no such object (nested values are refused).
std::optional<std::vector<std::pair<std::string, std::string>>> flatJsonObject(std::string_view text) {
    std::size_t at = 0;
    const auto space = [&] {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    };
    const auto string = [&](std::string& out) {
        if (at >= text.size() || text[at] != '"') return false;
        for (++at; at < text.size(); ++at) {
            if (text[at] == '"') {
                ++at;
                return true;
            }
            if (text[at] == '\\') {
                if (++at >= text.size()) return false;
                const char c = text[at];
                out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c);
                if (c == 'u') return false;  // not in the figures this reads
                continue;
            }
            out.push_back(text[at]);
        }
        return false;
    };
    std::vector<std::pair<std::string, std::string>> members;
    space();
    if (at >= text.size() || text[at] != '{') return std::nullopt;
    ++at;
    for (;;) {
        space();
        std::string key;
        if (!string(key)) return std::nullopt;
        space();
        if (at >= text.size() || text[at] != ':') return std::nullopt;
        ++at;
        space();
        std::string value;
        if (at < text.size() && text[at] == '"') {
            if (!string(value)) return std::nullopt;
        } else {
            const std::size_t start = at;
            while (at < text.size() && text[at] != ',' && text[at] != '}' &&
                   !std::isspace(static_cast<unsigned char>(text[at]))) {
                if (text[at] == '{' || text[at] == '[') return std::nullopt;
                ++at;
            }
            value = std::string(text.substr(start, at - start));
            if (value.empty()) return std::nullopt;
        }
        members.emplace_back(std::move(key), std::move(value));
        space();
        if (at < text.size() && text[at] == ',') {
            ++at;
            continue;
        }
        if (at < text.size() && text[at] == '}') {
            ++at;
            space();
            return at == text.size() ? std::optional(members) : std::nullopt;
        }
        return std::nullopt;
    }
}

// True when the members are those of a benford_test result.
bool isDigitTestFigures(const std::vector<std::pair<std::string, std::string>>& members) {
    const auto has = [&](const char* key) {
        return std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
    };
    return has("n") && has("mad") && has("conformity") && has("chi2");
}

const char* figureLabel(const std::string& key) {
    static constexpr std::pair<const char*, const char*> kLabels[] = {
        {"n", "n (values tested)"},
        {"mad", "MAD (mean absolute deviation)"},
        {"conformity", "Conformity"},
        {"excess_mad", "Excess MAD"},
        {"chi2", "Chi-square"},
        {"df", "Degrees of freedom"},
        {"p", "p-value (chi-square)"},
        {"log_p", "log p"},
        {"ks", "Kolmogorov-Smirnov D"},
        {"ks_critical", "K-S critical value (5 %)"},
        {"summation_mad", "Summation MAD"},
    };
    for (const auto& [name, label] : kLabels)
        if (key == name) return label;
    return nullptr;
}

// The first word after the first FROM of a statement: the data it reads.
std::string dataOf(std::string_view statement) {
    std::string upper(statement);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::size_t at = 0;
    while ((at = upper.find("FROM", at)) != std::string::npos) {
        const bool wordStart = at == 0 || !(std::isalnum(static_cast<unsigned char>(upper[at - 1])) || upper[at - 1] == '_');
        const std::size_t after = at + 4;
        if (wordStart && after < upper.size() && std::isspace(static_cast<unsigned char>(upper[after]))) {
            std::size_t start = after;
            while (start < upper.size() && std::isspace(static_cast<unsigned char>(upper[start]))) ++start;
            std::size_t end = start;
            while (end < statement.size() && !std::isspace(static_cast<unsigned char>(statement[end])) &&
                   statement[end] != ',' && statement[end] != ')' && statement[end] != ';')
                ++end;
            if (end > start && statement[start] != '(') return std::string(statement.substr(start, end - start));
        }
        at = after;
    }
    return "";
}

std::string sqlHtml(std::string_view text) {
    std::string html = "<pre class=\"sql\">";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        html += "<span class=\"line\">" + htmlText(line) + "</span>";
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return html + "</pre>\n";
}

// The first line of a statement that is not a comment.
std::string_view firstLine(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        const std::size_t begin = line.find_first_not_of(" \t\r");
        if (begin != std::string_view::npos && line.substr(begin, 2) != "--") return line.substr(begin);
        start = end + 1;
    }
    return text.substr(0, text.find('\n'));
}

struct Outcome {
    std::string text;
    bool failed = false;
};

Outcome outcomeOf(const Paper& paper, std::size_t index, std::size_t count) {
    const Manifest& facts = paper.facts;
    if (index + 1 < count || facts.status == "OK") return {"completed", false};
    if (!facts.signal.empty()) return {"stopped by " + facts.signal, true};
    if (facts.status == "ERR_SQL") return {"failed: " + facts.message, true};
    return {"ended with the run (" + facts.status + ")", facts.status != "OK"};
}

std::string statementSection(const Paper& paper, std::size_t index) {
    const RunRecord& record = *paper.record;
    const StatementRecord& statement = record.statements[index];
    const StatementRows* kept = index < record.results.size() ? &record.results[index] : nullptr;
    const Outcome outcome = outcomeOf(paper, index, record.statements.size());
    std::string html = "<section class=\"statement\" id=\"statement-" + std::to_string(index + 1) + "\">\n";
    html += "<h2>Statement " + std::to_string(index + 1) + "</h2>\n";

    std::optional<DigitTable> digits;
    ReportRows rowTexts;
    if (kept != nullptr) {
        rowTexts.reserve(kept->rows.size());
        for (const auto& row : kept->rows) {
            std::vector<std::string> texts;
            texts.reserve(row.size());
            for (const KeptValue& value : row) texts.push_back(value.text);
            rowTexts.push_back(std::move(texts));
        }
        digits = digitTableOf(kept->columns, rowTexts);
    }

    // What the statement lists, first (point 2, 3).
    html += "<p class=\"count\">Lists " + rowsText(statement.rows);
    if (digits) {
        const long flagged = std::count_if(digits->z.begin(), digits->z.end(),
                                           [](double z) { return std::fabs(z) > kZSignificant; });
        html += " · <span class=\"" + std::string(flagged > 0 ? "flagged" : "") + "\">" + number(flagged) +
                (flagged == 1 ? " digit group" : " digit groups") + " beyond the z limit of 1.96</span>";
    }
    html += "</p>\n";
    html += "<table class=\"facts\"><tbody>\n";
    html += factRow("Rows", number(statement.rows));
    html += factRow("Time", milliseconds(statement.elapsedMs));
    html += factRow("Outcome", std::string(outcome.failed ? "<span class=\"flagged\">" : "<span>") +
                                   htmlText(outcome.text) + "</span>");
    html += "</tbody></table>\n";
    html += sqlHtml(statement.text);

    if (digits) {
        std::string columns;
        for (const std::string& column : kept->columns) columns += (columns.empty() ? "" : ", ") + column;
        const std::string data = dataOf(statement.text);
        const std::string title = "Digit test, statement " + std::to_string(index + 1) + ": " +
                                  (data.empty() ? std::string() : data + " · ") + columns;
        html += "<figure>" + digitChartSvg(*digits, title) + "</figure>\n";
    }

    if (kept == nullptr || kept->columns.empty()) {
        html += "<p class=\"note\">No rows.</p>\n</section>\n";
        return html;
    }
    html += "<div class=\"rows\"><table class=\"rows\"><thead><tr>";
    for (const std::string& column : kept->columns) html += "<th scope=\"col\">" + cellHtml(column, paper.reportPath) + "</th>";
    html += "</tr></thead>\n<tbody>\n";
    std::vector<std::pair<std::size_t, std::vector<std::pair<std::string, std::string>>>> figures;
    for (std::size_t r = 0; r < kept->rows.size(); ++r) {
        html += "<tr>";
        const auto& row = kept->rows[r];
        for (std::size_t c = 0; c < row.size(); ++c) {
            const KeptValue& value = row[c];
            const char* kind = value.kind == ValueKind::Integer || value.kind == ValueKind::Real ? " class=\"n\""
                               : value.kind == ValueKind::Null                                   ? " class=\"null\""
                                                                                                 : "";
            html += "<td";
            html += kind;
            html += ">" + cellHtml(value.text, paper.reportPath) + "</td>";
            if (value.kind == ValueKind::Text && figures.size() < 20 && !value.text.empty() && value.text[0] == '{') {
                if (auto members = flatJsonObject(value.text); members && isDigitTestFigures(*members)) {
                    figures.emplace_back(c, std::move(*members));
                }
            }
        }
        html += "</tr>\n";
    }
    html += "</tbody></table></div>\n";
    if (kept->notKept > 0) {
        html += "<p class=\"more\">… and " + number(kept->notKept) + (kept->notKept == 1 ? " more row" : " more rows") +
                " in " + htmlText(paper.reportPath) + "</p>\n";
    }
    for (std::size_t f = 0; f < figures.size(); ++f) {
        const auto& [column, members] = figures[f];
        html += "<h3>Figures of " + cellHtml(kept->columns[column], paper.reportPath) + " (" +
                std::to_string(f + 1) + ")</h3>\n<table class=\"facts figures\"><tbody>\n";
        for (const auto& [key, value] : members) {
            const char* label = figureLabel(key);
            html += factRow(label != nullptr ? label : key, htmlText(value));
        }
        html += "</tbody></table>\n";
    }
    html += "</section>\n";
    return html;
}

const ManifestFile* fileWithRole(const Manifest& facts, const char* role) {
    for (const ManifestFile& file : facts.files)
        if (file.role == role) return &file;
    return nullptr;
}

}  // namespace

std::string htmlText(std::string_view text) {
    const std::string valid = validText(text);
    std::string out;
    out.reserve(valid.size() + valid.size() / 8);
    for (const char c : valid) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string paperHtml(const Paper& paper) {
    const Manifest& facts = paper.facts;
    const bool ok = facts.status == "OK";
    std::string html;
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // Nothing may be fetched: no script, style, image, font or frame from
    // anywhere, the file itself included.
    html += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
            "img-src data:\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    const ManifestFile* sql = fileWithRole(facts, "sql");
    html += "<title>Working paper: " + htmlText(sql != nullptr ? sql->path : "SQL") + " · " + htmlText(facts.status) +
            "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";

    html += "<header>\n<h1>Working paper</h1>\n<p>Run of <strong>" +
            htmlText(sql != nullptr ? sql->path : "SQL text") + "</strong> · <span class=\"status " +
            (ok ? "ok" : "failed") + "\">" + htmlText(facts.status) + "</span>" +
            (ok ? std::string() : " " + htmlText(facts.message)) + "</p>\n</header>\n";

    // The facts of the run (point 1).
    html += "<h2>The run</h2>\n<table class=\"facts\"><tbody>\n";
    html += factRow("Status", htmlText(facts.status) + (facts.message.empty() ? "" : ": " + htmlText(facts.message)));
    if (!facts.signal.empty()) html += factRow("Stopped by", htmlText(facts.signal));
    if (facts.exitStatus) html += factRow("Exit status", std::to_string(*facts.exitStatus));
    for (const ManifestFile& file : facts.files) {
        static constexpr std::pair<const char*, const char*> kRoles[] = {
            {"sql", "SQL file"}, {"database", "Database"}, {"report", "Report"}, {"log", "Log file"},
            {"errors", "Error file"}};
        std::string label = file.role;
        for (const auto& [role, text] : kRoles)
            if (file.role == role) label = text;
        std::string value = htmlText(file.path) + "<br>" + digestHtml(file.digest);
        if (file.role == "database" && !file.checked) {
            const bool server = facts.engine == "PostgreSQL";
            value = htmlText(file.path) + " <span class=\"note\">(" +
                    (server ? "a database on a PostgreSQL server: no file" : "in memory: no file") + ")</span>";
        }
        if (file.role == "sql" && !file.checked) value = htmlText(file.path) + "<br>" + digestHtml(file.digest);
        if (file.before) value += "<br><span class=\"note\">before the run:</span> " + digestHtml(*file.before);
        if (file.text) value += "<br><span class=\"note\">the text as it ran:</span> " + digestHtml(*file.text);
        html += factRow(label, value);
    }
    for (const PaperInput& input : paper.inputs) {
        html += factRow("Data file read by the SQL", htmlText(input.path) + "<br>" + digestHtml(input.digest));
    }
    if (!paper.manifestPath.empty()) {
        html += factRow("Manifest", htmlText(paper.manifestPath) + "<br><span class=\"hash\">SHA-256 " +
                                        htmlText(paper.manifestSha256) + "</span>");
    }
    const double duration = std::chrono::duration<double, std::milli>(facts.ended - facts.started).count();
    html += factRow("Started", htmlText(localTime(facts.started)) + " · " + htmlText(isoUtc(facts.started)));
    html += factRow("Ended", htmlText(localTime(facts.ended)) + " · " + htmlText(isoUtc(facts.ended)));
    html += factRow("Duration", milliseconds(duration));
    html += factRow("Time zone", htmlText(paper.timeZone));
    html += factRow("Host", htmlText(paper.host));
    html += factRow("User", htmlText(paper.user));
    html += factRow("Working directory", htmlText(facts.workingDirectory));
    std::string command;
    for (const std::string& arg : facts.commandLine) command += (command.empty() ? "" : " ") + arg;
    if (!command.empty()) html += factRow("Command", "<span class=\"hash\">" + htmlText(command) + "</span>");
    html += factRow("Ledgrix", htmlText(facts.tool + " " + facts.toolVersion));
    html += factRow("Engine", htmlText(facts.engine + " " + facts.engineVersion));
    html += factRow("Function library", htmlText("Ledgrix functions " + paper.libraryVersion));
    html += "</tbody></table>\n";

    // The statements at a glance, then one section each (point 2).
    const RunRecord* record = paper.record;
    const std::size_t count = record != nullptr ? record->statements.size() : 0;
    html += "<h2>Statements</h2>\n";
    if (count == 0) {
        html += "<p>No statement ran.</p>\n";
    } else {
        html += "<table class=\"summary\"><thead><tr><th>#</th><th>Statement</th><th>Rows</th><th>Time</th>"
                "<th>Outcome</th></tr></thead><tbody>\n";
        for (std::size_t i = 0; i < count; ++i) {
            const StatementRecord& statement = record->statements[i];
            std::string_view first = firstLine(statement.text);
            const std::size_t shown = prefixBytes(validText(first), 90);
            const Outcome outcome = outcomeOf(paper, i, count);
            html += "<tr><td class=\"n\"><a href=\"#statement-" + std::to_string(i + 1) + "\">" +
                    std::to_string(i + 1) + "</a></td><td>" + htmlText(validText(first).substr(0, shown)) +
                    (shown < validText(first).size() ? " …" : "") +
                    "</td><td class=\"n\">" + number(statement.rows) + "</td><td class=\"n\">" +
                    milliseconds(statement.elapsedMs) + "</td><td>" + htmlText(outcome.text) + "</td></tr>\n";
        }
        html += "</tbody></table>\n";
        for (std::size_t i = 0; i < count; ++i) html += statementSection(paper, i);
    }

    // Sign-off (point 4).
    html += "<section class=\"signoff\">\n<h2>Sign-off</h2>\n<table><tbody>\n"
            "<tr><td>Prepared by<br><input type=\"text\" aria-label=\"Prepared by\"></td>"
            "<td>Date<br><input type=\"text\" aria-label=\"Prepared on\"></td></tr>\n"
            "<tr><td>Reviewed by<br><input type=\"text\" aria-label=\"Reviewed by\"></td>"
            "<td>Date<br><input type=\"text\" aria-label=\"Reviewed on\"></td></tr>\n"
            "<tr><td colspan=\"2\">Conclusion<br><textarea aria-label=\"Conclusion\"></textarea></td></tr>\n"
            "</tbody></table>\n<p class=\"note\">What is typed in these fields is not saved in this file: the "
            "paper is evidence and stays as the run wrote it. Print it, or print it to PDF, to keep a signed "
            "copy.</p>\n</section>\n";
    html += "</body>\n</html>\n";
    return html;
}

std::vector<std::string> dataFilesNamed(std::string_view sql) {
    static constexpr const char* kSuffixes[] = {".csv", ".tsv", ".parquet", ".json", ".jsonl", ".ndjson", ".txt"};
    std::vector<std::string> files;
    for (std::size_t at = 0; (at = sql.find('\'', at)) != std::string_view::npos;) {
        std::string literal;
        std::size_t end = at + 1;
        for (; end < sql.size(); ++end) {
            if (sql[end] == '\'') {
                if (end + 1 < sql.size() && sql[end + 1] == '\'') {
                    literal.push_back('\'');
                    ++end;
                    continue;
                }
                break;
            }
            literal.push_back(sql[end]);
        }
        at = end + 1;
        std::string lower = literal;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.size() > 3 && lower.compare(lower.size() - 3, 3, ".gz") == 0) lower.resize(lower.size() - 3);
        const bool data = std::any_of(std::begin(kSuffixes), std::end(kSuffixes), [&](const char* suffix) {
            const std::size_t n = std::char_traits<char>::length(suffix);
            return lower.size() > n && lower.compare(lower.size() - n, n, suffix) == 0;
        });
        struct stat info {};
        if (!data || ::stat(literal.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (std::find(files.begin(), files.end(), literal) == files.end()) files.push_back(literal);
    }
    return files;
}

void addPlaceFacts(Paper& paper) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) paper.host = host;
    if (const passwd* user = ::getpwuid(::geteuid())) paper.user = user->pw_name;
    if (paper.user.empty()) paper.user = std::to_string(::geteuid());
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char zone[64];
    std::strftime(zone, sizeof zone, "%Z, UTC%z", &parts);
    paper.timeZone = zone;
}

Paper paperOfRun(const Manifest& facts, const RunRecord& record, const std::string& report, std::string_view sql,
                 const std::string& writtenManifest, const std::string& libraryVersion) {
    Paper paper;
    paper.facts = facts;
    paper.record = &record;
    paper.reportPath = report;
    paper.libraryVersion = libraryVersion;
    addPlaceFacts(paper);
    for (const std::string& input : dataFilesNamed(sql)) paper.inputs.push_back({input, hashFile(input)});
    if (!writtenManifest.empty()) {
        paper.manifestPath = writtenManifest;
        paper.manifestSha256 = hashFile(writtenManifest).sha256;
    }
    return paper;
}

std::optional<std::string> writePaper(const Paper& paper, const RunRecord& record) {
    if (record.paperProblem) return *record.paperProblem;
    std::string why;
    if (!writeFileAtomically(record.paperPath, paperHtml(paper), why)) return why;
    return std::nullopt;
}

}  // namespace ledgrix
