// Report sections as tables: the text routines that find the columns of a
// fixed-width section and the formatters that choose headings, breaks and
// row colours per section. Every position is checked against the line it is
// used on, so odd texts give odd tables, never a read past the end.
#include <algorithm>
#include <cctype>

#include "vedExceptionBox.h"

namespace crashreport {

namespace {

// Cast to unsigned char this byte is 160, above the 32 that Trimmed and TrimLineBlanks cut, so a
// blank replaced by it keeps its place after trimming.
constexpr char kNoBreakSpace = static_cast<char>(160);

// Compares byte by byte after tolower; a text shorter than the prefix never matches, and an empty
// prefix matches any text.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// The lines of a text split at CR (an LF after it is skipped).
std::vector<std::string> TextLines(const std::string& text) {
  // SplitLines gives 1-based starts, and a length of -1 takes the rest of the text. For a, CR LF,
  // >>b, CR LF, c the entries are {1,1}, {4,-1} and {9,1}, and the second substring (">>b", CR LF,
  // "c") is cut back to ">>b" below.
  std::vector<std::string> lines;
  for (const TTextLine& line : SplitLines(text))
    lines.push_back(text.substr(line.start - 1, line.length < 0 ? std::string::npos : line.length));
  // ">>" lines have no length: they end at their CR.
  for (std::string& line : lines) {
    const size_t cr = line.find('\r');
    if (cr != std::string::npos) line.resize(cr);
  }
  return lines;
}

// Joins with CR LF, so lines from TextLines come back in the form SplitLines reads; no break
// follows the last line.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// Every byte up to 32 counts as blank, control characters included; an empty text is blank too.
bool IsBlankText(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// Cuts bytes up to 32 from both ends, tabs included; bytes above 127 stay, the no-break space
// among them.
std::string Trimmed(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
  return text.substr(first, last - first);
}

// The cells of one line cut at the breaks (the character at a break is the
// separator); the last cell takes the rest.
std::vector<std::string> CutAtBreaks(const std::string& line, const std::vector<int>& breaks) {
  // Breaks are 1-based positions of the separator character, which belongs to no cell. For "0040
  // 1234 main" with breaks {5, 10} the cells are "0040", "1234" and "main". A line cut at k
  // accepted breaks yields k + 1 cells, empty ones past its end, so short rows keep the columns of
  // long ones.
  std::vector<std::string> cells;
  size_t from = 0;
  for (int position : breaks) {
    const size_t at = static_cast<size_t>(position - 1);
    // A break at or before the previous cut (unsorted or repeated) is passed over and adds no
    // cell.
    if (at < from) continue;
    // A break past the line's end still adds a cell (the rest, then empty ones), so the cell count
    // does not depend on the line's length.
    if (at >= line.size()) {
      cells.push_back(from < line.size() ? Trimmed(line.substr(from)) : std::string());
      from = line.size();
      continue;
    }
    cells.push_back(Trimmed(line.substr(from, at - from)));
    from = at + 1;
  }
  cells.push_back(from < line.size() ? Trimmed(line.substr(from)) : std::string());
  return cells;
}

// Wraps isxdigit with the unsigned char cast so it can serve as an all_of predicate on chars.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// ASCII digits only; an empty cell is not a number.
bool IsDecimalCell(const std::string& cell) {
  return !cell.empty() && std::all_of(cell.begin(), cell.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A letter or underscore, then letters, digits and underscores; a cell starting with public% or
// segment%, in any case, passes whatever follows.
bool IsIdentifierCell(const std::string& cell) {
  if (cell.empty()) return false;
  if (StartsWithNoCase(cell, "public%") || StartsWithNoCase(cell, "segment%")) return true;
  if (!(std::isalpha(static_cast<unsigned char>(cell[0])) || cell[0] == '_')) return false;
  return std::all_of(cell.begin(), cell.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The search resumes after the inserted text, so a replacement that contains the searched text
// (";" into a tab and ";") is not found again.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

}  // namespace

// Each entry holds the 1-based start and the length up to the CR, and lines starting with ">>" get
// length -1. For "ab", CR LF, "cd" the entries are {1,2} and {5,2}; an empty text gives none, and
// a final CR LF adds no empty line after it.
std::vector<TTextLine> SplitLines(const std::string& text) {
  std::vector<TTextLine> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\r', at);
    if (end == std::string::npos) end = text.size();
    TTextLine line{static_cast<int>(at + 1), static_cast<int>(end - at)};
    if (text.compare(at, 2, ">>") == 0) line.length = -1;
    lines.push_back(line);
    at = end + 2;  // after CR LF
  }
  return lines;
}

// Finds the columns that stay the same on every line of a fixed-width text. The reference is the
// longest line whose entry fits the text; lines of length 0 or -1 are left out. Offsets 1 to its
// length - 2 are tried, so neither its first nor its last character is a break. A space, '=', '|'
// or a ':' followed by a space is a candidate, accepted when every line reaching that offset has
// the same character there. Accepted columns are blanked in the text, which is why callers pass a
// copy.
std::vector<int> FindColumnBreaks(std::string& text, const std::vector<TTextLine>* given, bool strict) {
  std::vector<TTextLine> own;
  if (!given) own = SplitLines(text);
  const std::vector<TTextLine>& lines = given ? *given : own;
  std::vector<int> breaks;
  int counted = 0;
  const TTextLine* reference = nullptr;
  for (const TTextLine& line : lines) {
    // A line table of another text is cut to this one.
    if (line.length <= 0 || line.start < 1 || static_cast<size_t>(line.start - 1 + line.length) > text.size())
      continue;
    ++counted;
    // The first of several equally long lines stays the reference.
    if (!reference || line.length > reference->length) reference = &line;
  }
  if (!reference) return breaks;
  const auto at = [&](const TTextLine& line, int i) -> char& { return text[line.start - 1 + i]; };
  // Starts two below the first offset tried, so the first accepted column never counts as
  // following another.
  int lastAccepted = -2;
  for (int i = 1; i <= reference->length - 2; ++i) {
    const char c = at(*reference, i);
    const bool candidate = c == ' ' || c == '=' || c == '|' || (c == ':' && at(*reference, i + 1) == ' ');
    if (!candidate) continue;
    bool same = true;
    int k = 0;
    for (const TTextLine& line : lines) {
      if (line.length <= i || static_cast<size_t>(line.start - 1 + line.length) > text.size()) continue;
      if (at(line, i) != c) {
        same = false;
        break;
      }
      // k counts lines where a field starts at this column: every line for '=', '|' or ':', and
      // for a space only lines whose next character is not a space.
      if (c != ' ' || (i + 1 < line.length && at(line, i + 1) != ' ')) ++k;
    }
    // Strict mode also wants k above 1, unless the text has one usable line. With the lines "ab
    // cd" and "xy  zw", offset 2 has k = 0 and is refused, while offset 3 has k = 2 and becomes
    // break 4.
    if (!same || !(!strict || counted == 1 || k > 1)) continue;
    // Blanking keeps a '|' or '=' separator out of the cells that are trimmed later; lines too
    // short for the column are left alone.
    for (const TTextLine& line : lines)
      if (line.length > i && static_cast<size_t>(line.start - 1 + line.length) <= text.size()) at(line, i) = ' ';
    // A run of adjacent accepted columns gives one break, moved to the run's last column. Without
    // strict mode, the example above first records 3 at offset 2 and then moves it to 4.
    if (lastAccepted == i - 1 && !breaks.empty())
      breaks.back() = i + 1;
    else
      breaks.push_back(i + 1);
    lastAccepted = i;
  }
  return breaks;
}

// Unlike Trimmed it keeps tabs, so a line that starts or ends with an empty cell keeps that cell's
// tab and its cells stay in their columns.
std::string TrimLineBlanks(const std::string& line) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32 && c != '\t'; };
  size_t first = 0, last = line.size();
  while (first < last && blank(line[first])) ++first;
  while (last > first && blank(line[last - 1])) --last;
  return line.substr(first, last - first);
}

// Each '|' ends a heading, so n bars give n + 1 columns and an empty string gives one unnamed
// column. A leading '^' makes the column upper case and a space after it makes it right aligned,
// in that order: "^ rel." is both, while " ^x" is right aligned with the heading "^x".
void SetColumnHeadings(TReportTable& table, const std::string& headings) {
  table.columns.clear();
  size_t from = 0;
  for (;;) {
    const size_t bar = headings.find('|', from);
    std::string heading = headings.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    TReportColumn column;
    if (!heading.empty() && heading[0] == '^') {
      column.upperCase = true;
      heading.erase(0, 1);
    }
    if (!heading.empty() && heading[0] == ' ') {
      column.rightAligned = true;
      heading.erase(0, 1);
    }
    column.heading = heading;
    table.columns.push_back(column);
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
}

// n columns take n - 1 separators, so only that many breaks are used, and none before
// SetColumnHeadings has set the columns. A break becomes a tab only when its position lies before
// the line's last character; shorter lines get fewer tabs, and their missing cells stay empty.
void FillItems(TReportTable& table, const std::string& text, const std::vector<int>& breaks) {
  const size_t usable = table.columns.empty() ? 0 : std::min(breaks.size(), table.columns.size() - 1);
  for (std::string line : TextLines(text)) {
    for (size_t b = 0; b < usable; ++b) {
      const int position = breaks[b];
      if (position >= 1 && static_cast<size_t>(position) < line.size()) line[position - 1] = '\t';
    }
    TReportItem item;
    item.text = TrimLineBlanks(line);
    table.items.push_back(item);
  }
}

// Gives one cell per column, cut at table.separator. The last column is not searched for it, so it
// takes the rest of the line, separators included, and columns past the line's end stay empty. A
// ">>" row fills every cell with ">>".
std::vector<std::string> ItemCells(const TReportTable& table, const TReportItem& item) {
  std::vector<std::string> cells(table.columns.size());
  if (cells.empty()) return cells;
  if (item.text.compare(0, 2, ">>") == 0) {
    for (std::string& cell : cells) cell = ">>";
    return cells;
  }
  size_t from = 0;
  for (size_t c = 0; c < cells.size(); ++c) {
    const size_t at = c + 1 < cells.size() ? item.text.find(table.separator, from) : std::string::npos;
    cells[c] = Trimmed(item.text.substr(std::min(from, item.text.size()),
                                        at == std::string::npos ? std::string::npos : at - from));
    if (table.columns[c].upperCase)
      for (char& ch : cells[c]) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return cells;
}

// --- formatters -------------------------------------------------------------------------

void FormatHeader(TReportTable& table, const std::string& text) {
  // The header text is already name, tab, value on each line, so no breaks are needed.
  SetColumnHeadings(table, "description|value");
  FillItems(table, text, {});
}

// FindColumnBreaks blanks its text's separators, so it works on a copy, and FillItems reads that
// same copy so the breaks match its columns.
void FormatCpuRegisters(TReportTable& table, const std::string& text) {
  std::string work = text;
  const std::vector<int> breaks = FindColumnBreaks(work, nullptr, true);
  SetColumnHeadings(table, "reg.|content");
  FillItems(table, work, breaks);
  table.fixedFont = true;
}

// Fixed 1-based positions, turned into tabs by FillItems on lines long enough to reach them.
void FormatStackDump(TReportTable& table, const std::string& text) {
  SetColumnHeadings(table, "address|data - hexadecimal|data - chars");
  FillItems(table, text, {10, 61});
  table.fixedFont = true;
}

// Four headings, so a fourth break or more is not used; the handle column is upper case and the
// version column right aligned.
void FormatModules(TReportTable& table, const std::string& text) {
  std::string work = text;
  const std::vector<int> breaks = FindColumnBreaks(work, nullptr, true);
  SetColumnHeadings(table, "^handle|file name| version|path");
  FillItems(table, work, breaks);
}

// A list with b breaks has b + 1 columns, matched by the heading set at index b - 3: 3 breaks give
// the four-column set and 6 breaks the seven-column one.
void FormatProcesses(TReportTable& table, const std::string& text) {
  std::string work = text;
  const std::vector<int> breaks = FindColumnBreaks(work, nullptr, true);
  static const char* const kHeadings[] = {
      "^id|file name|priority|path", "^id|file name|session|priority|path",
      "^id|file name|gdi objects|user objects|priority|path",
      "^id|file name|session|gdi objects|user objects|priority|path"};
  // Outside 3 to 6 breaks no heading set fits; FormatAuto then gets the original text, not the
  // blanked copy.
  if (breaks.size() < 3 || breaks.size() > 6) {
    // Not the layout of a process list: shown the general way.
    FormatAuto(table, text);
    return;
  }
  SetColumnHeadings(table, kHeadings[breaks.size() - 3]);
  FillItems(table, work, breaks);
}

void FormatDisassembly(TReportTable& table, const std::string& text) {
  std::vector<std::string> lines = TextLines(text);
  size_t marker = 0;  // 1-based column of the ">" of the current line
  // The marker is taken from the first line with a '>' in its first 25 characters and used for
  // every line; without one it stays 0 and no row is highlighted.
  for (const std::string& line : lines) {
    const size_t at = line.find('>');
    if (at != std::string::npos && at < 25) {
      marker = at + 1;
      break;
    }
  }
  // Break 9 always separates the address. A marker at column 11 or later adds a break just before
  // it, so the marked character opens the asm code cell and a line column comes between; with
  // marker 14 the breaks are 9 and 13.
  std::vector<int> breaks{9};
  std::string headings = "address|";
  if (marker >= 11) {
    breaks.push_back(static_cast<int>(marker - 1));
    headings += "line|";
  }
  headings += "asm code|comments";
  SetColumnHeadings(table, headings);
  table.fixedFont = true;
  for (std::string& line : lines) {
    // 0 is no colour; DrawListRow then paints the column stripes.
    COLORREF color = 0;
    // Tabs go in first, at the original positions, before the replacements below change the line's
    // length.
    for (int position : breaks)
      if (position >= 1 && static_cast<size_t>(position) < line.size()) line[position - 1] = '\t';
    // The row whose marker column holds '>' is the current line and is drawn red. The marker
    // column, '>' or blank, becomes a no-break space, which trimming keeps, so the asm code cell
    // of every row opens with that same character.
    if (marker >= 1 && marker <= line.size() && (line[marker - 1] == ' ' || line[marker - 1] == '>')) {
      if (line[marker - 1] == '>') color = kRedHighlight;
      line[marker - 1] = kNoBreakSpace;
    }
    // Comments get their own column, except a "; --" rule, which then
    // drops the 28 characters that follow its "; ".
    line = ReplaceAll(line, "; --", std::string(1, '\x01'));
    // Every other ';' gets a tab before it and so starts the comments cell.
    line = ReplaceAll(line, ";", "\t;");
    line = ReplaceAll(line, std::string(1, '\x01'), "; --");
    // The min keeps the erase inside a line that has fewer than 28 characters after the rule.
    const size_t dashes = line.find("; --");
    if (dashes != std::string::npos) line.erase(dashes + 2, std::min<size_t>(28, line.size() - dashes - 2));
    TReportItem item;
    item.text = TrimLineBlanks(line);
    item.color = color;
    table.items.push_back(item);
  }
}

namespace {

// Column roles of a call-stack piece (-1: absent).
enum Role { kAddress, kRelAddress, kModule, kUnit, kLine, kRelLine, kFunction, kRoleCount };

// breaks are found on this piece alone; roles maps each role to an index of CutAtBreaks' cells, or
// -1.
struct StackPiece {
  std::vector<std::string> lines;
  std::vector<int> breaks;
  int roles[kRoleCount];
};

// Decides from the cells which column plays which role. Column 0 is the address, a column of '+'
// and hex digits right after it is the relative address, and the next one is the module. The first
// all-number column after it is the line, with the unit before it when a column lies between, and
// the relative line and function after it. For "0040A1B2 +012 app.exe Unit1 42 +3 TForm1.Click",
// with a break between each field, the roles take columns 0 to 6 in order.
void AssignRoles(StackPiece& piece) {
  std::fill(std::begin(piece.roles), std::end(piece.roles), -1);
  std::vector<std::vector<std::string>> rows;
  size_t columns = 0;
  for (const std::string& line : piece.lines) {
    // Marker and empty lines take no part in the decision.
    if (line.empty() || line.compare(0, 2, ">>") == 0) continue;
    rows.push_back(CutAtBreaks(line, piece.breaks));
    columns = std::max(columns, rows.back().size());
  }
  if (rows.empty()) return;
  // Every row long enough to have the column passes the test, and at least
  // one row has something in it.
  const auto every = [&](size_t column, auto test) {
    bool any = false;
    for (const auto& row : rows) {
      if (row.size() <= column) continue;
      if (!test(row[column])) return false;
      any = any || !row[column].empty();
    }
    return any;
  };
  piece.roles[kAddress] = 0;
  // A single column is only an address.
  if (columns < 2) return;
  size_t module = 1;
  if (every(1, [](const std::string& cell) {
        return cell.size() > 1 && cell[0] == '+' && std::all_of(cell.begin() + 1, cell.end(), IsHexDigit);
      })) {
    piece.roles[kRelAddress] = 1;
    module = 2;
  }
  // The relative address took the last column, so there is no module.
  if (module >= columns) return;
  piece.roles[kModule] = static_cast<int>(module);
  for (size_t c = module + 1; c < columns; ++c) {
    // Line numbers: blanks and digits (a row without one is blank there).
    if (!every(c, [](const std::string& cell) { return cell.empty() || IsDecimalCell(cell); })) continue;
    piece.roles[kLine] = static_cast<int>(c);
    if (c - 1 > module) piece.roles[kUnit] = static_cast<int>(c - 1);
    // following counts the columns after the line: two or more give the relative line and then the
    // function, and one gives only the function.
    const size_t following = columns - c - 1;
    if (following >= 2) {
      piece.roles[kRelLine] = static_cast<int>(c + 1);
      piece.roles[kFunction] = static_cast<int>(c + 2);
    } else if (following == 1) {
      piece.roles[kFunction] = static_cast<int>(c + 1);
    }
    return;
  }
  // Without line numbers: the first column of identifiers from the module's
  // on is the function (the unit, when one column follows it). A column has
  // one role: one taken here is no module.
  for (size_t c = module; c < columns; ++c) {
    // every() wants at least one non-empty cell, so a column that is empty in all rows is never
    // the function.
    if (!every(c, IsIdentifierCell)) continue;
    if (c + 2 == columns) {
      piece.roles[kUnit] = static_cast<int>(c);
      piece.roles[kFunction] = static_cast<int>(c + 1);
    } else {
      piece.roles[kFunction] = static_cast<int>(c);
    }
    if (c == module) piece.roles[kModule] = -1;
    return;
  }
}

}  // namespace

// Splits the stack text at its ">>" lines, as ReportTabText writes them, and finds breaks and
// roles per piece. It then writes every row with the same columns: the roles that any piece has.
void FormatCallStack(TReportTable& table, const std::string& text) {
  // Every ">>" line starts a piece of its own (a thread's stack or the stack
  // of its creator); each trace has its own column widths.
  std::vector<StackPiece> pieces;
  for (const std::string& line : TextLines(text)) {
    // Lines before the first ">>" still get a piece.
    if (pieces.empty() || line.compare(0, 2, ">>") == 0) pieces.emplace_back();
    pieces.back().lines.push_back(line);
  }
  bool present[kRoleCount] = {};
  for (StackPiece& piece : pieces) {
    std::string body;
    for (size_t i = 0; i < piece.lines.size(); ++i) {
      const std::string& line = piece.lines[i];
      // Marker lines go into the body empty, which keeps the body's lines one-to-one with the
      // piece's for the copy back below.
      body += (i ? "\r\n" : "") + (line.compare(0, 2, ">>") == 0 ? std::string() : line);
    }
    // Not strict: a blank column counts even when fewer than two rows start a field right after
    // it.
    piece.breaks = FindColumnBreaks(body, nullptr, false);
    // The separators turned into blanks in the piece's lines too.
    std::vector<std::string> cleaned = TextLines(body);
    // A final empty line adds no entry to SplitLines, so cleaned can be shorter than the piece.
    for (size_t i = 0; i < piece.lines.size() && i < cleaned.size(); ++i)
      if (piece.lines[i].compare(0, 2, ">>") != 0) piece.lines[i] = cleaned[i];
    AssignRoles(piece);
    for (int r = 0; r < kRoleCount; ++r) present[r] = present[r] || piece.roles[r] >= 0;
  }
  // Every heading but the first carries its own '|', so the headings of absent roles simply drop
  // out; the address column is always there.
  static const char* const kRoleHeadings[kRoleCount] = {"^address", "|^ rel.", "|module", "|unit",
                                                        "| line",    "| rel.",  "|function"};
  std::string headings = kRoleHeadings[kAddress];
  for (int r = kRelAddress; r < kRoleCount; ++r)
    if (present[r]) headings += kRoleHeadings[r];
  SetColumnHeadings(table, headings);
  // A marker line preceded by an empty line, or by nothing, is a title, except the first marker of
  // a text starting with ">> internal error".
  const bool internalError = StartsWithNoCase(text, ">> internal error");
  bool firstMarker = true, afterEmpty = true;
  for (const StackPiece& piece : pieces) {
    for (const std::string& line : piece.lines) {
      TReportItem item;
      if (line.empty() || line.compare(0, 2, ">>") == 0) {
        item.text = line;
        // White, so DrawListRow paints marker and empty rows plainly instead of in stripes.
        item.color = kWhite;
        if (!line.empty()) {
          item.title = afterEmpty && !(firstMarker && internalError);
          firstMarker = false;
        }
        afterEmpty = line.empty();
        table.items.push_back(item);
        continue;
      }
      afterEmpty = false;
      // Cut with this piece's breaks, then mapped to the shared columns; a role the piece lacks
      // gives an empty cell.
      const std::vector<std::string> cells = CutAtBreaks(line, piece.breaks);
      const auto cell = [&](int role) -> std::string {
        const int column = piece.roles[role];
        if (column < 0 || static_cast<size_t>(column) >= cells.size()) return {};
        if (role != kFunction) return cells[column];
        // The function takes the rest of the line (names may hold blanks).
        std::string rest;
        for (size_t c = column; c < cells.size(); ++c) rest += (c > static_cast<size_t>(column) ? " " : "") + cells[c];
        return Trimmed(rest);
      };
      // Column 0 is always the address, the one role every piece with rows has.
      item.text = cells.empty() ? std::string() : cells[0];
      for (int r = kRelAddress; r < kRoleCount; ++r)
        if (present[r]) item.text += "\t" + cell(r);
      table.items.push_back(item);
    }
  }
}

// Shows a text as a table when it is headed (starts with '^'), or when it has more than one line
// and fewer than one long line (over 80 characters) per five short ones. For example, 12 lines
// with one long give 5 < 11, a table, while 12 with two long give 10 < 10, the edit control. Three
// layouts follow: a diff, tab-separated columns, or fixed-width columns.
void FormatAuto(TReportTable& table, const std::string& text) {
  std::vector<std::string> lines = TextLines(text);
  size_t shortLines = 0, longLines = 0;
  // A diff: every non-blank line starts, after spaces, with '+' or '-', and the first line may
  // instead start with '!'. No lines means no diff.
  bool diff = !lines.empty();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    (line.size() <= 80 ? shortLines : longLines)++;
    if (IsBlankText(line)) continue;
    const size_t first = line.find_first_not_of(' ');
    // A non-blank line has a byte above 32, so first is a valid index.
    const char c = line[first];
    if (!(c == '+' || c == '-' || (i == 0 && first == 0 && c == '!'))) diff = false;
  }
  const bool headed = !text.empty() && text[0] == '^';
  if (!((shortLines + longLines > 1 && longLines * 5 < shortLines) || headed)) return;  // the edit control
  table.headings = headed;
  if (headed) {
    // The first heading keeps the "^" that marks the text: its column is upper case.
    SetColumnHeadings(table, ReplaceAll(lines[0], "\t", "|"));
    lines.erase(lines.begin());
  }
  const std::string body = JoinLines(lines);
  if (diff) {
    if (!headed) SetColumnHeadings(table, "");
    // A diff is one column, whatever the heading line held.
    table.columns.resize(1);
    table.fixedFont = true;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string line = lines[i];
      TReportItem item;
      // Added lines are blue, and a first line starting with '!' is red and loses the '!'; other
      // lines keep no colour.
      if (!line.empty() && line[0] == '+') item.color = kBlueTint;
      if (!line.empty() && line[0] == '!') {
        item.color = kRedTint;
        if (i == 0) line.erase(0, 1);
      }
      // A leading space becomes a no-break space, so TrimLineBlanks keeps the line's indent.
      if (!line.empty() && line[0] == ' ') line[0] = kNoBreakSpace;
      item.text = TrimLineBlanks(line);
      table.items.push_back(item);
    }
    return;
  }
  // Tab-separated text gets as many columns as the most tabs on a line, plus one; a headed text
  // keeps its own headings, cut or padded to that count.
  if (body.find('\t') != std::string::npos) {
    size_t most = 0;
    for (const std::string& line : lines) most = std::max<size_t>(most, std::count(line.begin(), line.end(), '\t'));
    if (!headed) SetColumnHeadings(table, std::string(most, '|'));
    table.columns.resize(most + 1);
    for (const std::string& line : lines) table.items.push_back(TReportItem{TrimLineBlanks(line)});
    return;
  }
  // Otherwise the columns are fixed-width, found on a copy as for the other sections.
  std::string work = body;
  const std::vector<int> breaks = FindColumnBreaks(work, nullptr, true);
  if (!headed) SetColumnHeadings(table, std::string(breaks.size(), '|'));
  table.columns.resize(breaks.size() + 1);
  FillItems(table, work, breaks);
}

// The ">>" checks come first and override the tab; they are compared in any case. Then the header
// and call-stack tabs go by index, the other tabs by exact section name, and anything else goes to
// FormatAuto.
void FormatTabText(TReportTable& table, int tab, const std::string& sectionName, const std::string& text) {
  if (StartsWithNoCase(text, ">> will be")) return FormatAuto(table, text);
  if (StartsWithNoCase(text, ">> internal")) return FormatCallStack(table, text);
  if (tab == 0) return FormatHeader(table, text);
  if (tab == 1) return FormatCallStack(table, text);
  if (sectionName == "modules") return FormatModules(table, text);
  if (sectionName == "cpu registers") return FormatCpuRegisters(table, text);
  if (sectionName == "stack dump") return FormatStackDump(table, text);
  if (sectionName == "processes") return FormatProcesses(table, text);
  if (sectionName == "disassembling") return FormatDisassembly(table, text);
  FormatAuto(table, text);
}

// --- the tabs' texts --------------------------------------------------------------------

namespace {

// A name with a '$' is a thread section; such sections right after section 0 go on the call-stack
// tab.
bool IsThreadSection(const std::string& name) { return name.find('$') != std::string::npos; }

// 1 + the thread sections that follow section 0.
int CallStackSectionCount(IMEFields* sections, int count) {
  // Section 0 is always on the call-stack tab. With sections "main", "a$", "b$" and "modules" the
  // count is 3.
  int n = 1;
  while (n < count && IsThreadSection(sections->NameAt(n))) ++n;
  return n;
}

}  // namespace

// "general" and "call stack" are always there, "call stacks" when section 1 is a thread section,
// then one tab per section after the call-stack ones. Two names are shortened for the tab only;
// ReportTabText goes by tab index and hands back the full name for formatting.
std::vector<std::string> ReportTabNames(IMEFields* sections) {
  std::vector<std::string> names{"general", "call stack"};
  if (!sections) return names;
  sections->EnterList();
  const int count = sections->EntryCount();
  if (count > 1 && IsThreadSection(sections->NameAt(1))) names[1] += "s";
  int index = count > 0 ? CallStackSectionCount(sections, count) : count;
  for (; index < count; ++index) {
    std::string name = sections->NameAt(index);
    if (name == "cpu registers") name = "cpu regs";
    if (name == "disassembling") name = "disasm";
    names.push_back(name);
  }
  sections->LeaveList();
  return names;
}

// Tab 0 gives the header as name, tab, value lines. Tab 1 gives each call-stack section as a ">>
// name" line and its content, separated by an empty line, the form FormatCallStack splits and
// titles. Tab t from 2 on gives section t + n - 2, n being the call-stack count, so with n = 3 tab
// 2 shows section 3. Out of range, or without sections, the text is empty.
std::string ReportTabText(IMEException* exception, int tab, std::string* sectionName) {
  std::string text;
  // Cleared first, so it stays empty on every path that names no section.
  if (sectionName) sectionName->clear();
  if (!exception || tab < 0) return text;
  if (tab == 0) {
    NVRef<IMEFields> header = exception->ReportHeader();
    if (!header) return text;
    header->EnterList();
    const int count = header->EntryCount();
    for (int i = 0; i < count; ++i) {
      const std::string name = header->NameAt(i);
      std::string value;
      header->ContentOf(name, value);
      if (i) text += "\r\n";
      text += name + "\t" + value;
    }
    header->LeaveList();
    return text;
  }
  NVRef<IMEFields> sections = exception->ReportSections();
  if (!sections) return text;
  sections->EnterList();
  const int count = sections->EntryCount();
  const int n = count > 0 ? CallStackSectionCount(sections.get(), count) : 0;
  const auto content = [&](int index) {
    std::string value;
    sections->ContentOf(sections->NameAt(index), value);
    return value;
  };
  if (tab == 1) {
    for (int i = 0; i < n; ++i) {
      if (i) text += "\r\n\r\n";
      text += ">> " + sections->NameAt(i) + "\r\n" + content(i);
    }
  } else {
    const int index = tab + n - 2;
    if (index >= n && index < count) {
      if (sectionName) *sectionName = sections->NameAt(index);
      text = content(index);
    }
  }
  sections->LeaveList();
  return text;
}

}  // namespace crashreport
