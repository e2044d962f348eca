#include "html_writer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace boxlift {
namespace {

// Borders on every cell, as the drawing had them; cell text keeps its line
// breaks, which a bare table shows as spaces.
constexpr std::string_view kPageStyle =
    "<style>\r\n"
    "table{border-collapse:collapse;margin:1em 0}\r\n"
    "th,td{border:1px solid #888;padding:.2em .5em;vertical-align:top;white-space:pre-line}\r\n"
    "</style>\r\n";

// What a DOS screen showed for the control bytes 0x00 to 0x1F. No HTML
// document may hold these characters, so a page shows them as they were
// seen (arrows and marks, in DOS documents).
constexpr char32_t kControlGlyphs[32] = {
    U'\uFFFD', U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
constexpr char32_t kDeleteGlyph = U'\u2302';

// Printable ASCII that HTML takes as it is: the same byte in every output
// encoding, whatever the settings and the handling of control characters.
struct PlainTable {
  bool is[128] = {};
  constexpr PlainTable() {
    for (int c = 0x20; c < 0x7F; ++c) is[c] = c != '"' && c != '&' && c != '<' && c != '>';
  }
};
constexpr PlainTable kPlain;

inline bool isPlain(char32_t c) { return c < 0x80 && kPlain.is[c]; }

// Narrows the plain characters from `c` on, up to `stop`, into `to`: eight
// and then four at a time where the processor allows, then one by one.
// Returns where the plain run ends; `to` moves past what was written.
inline const char32_t* narrowPlain(const char32_t* c, const char32_t* stop, char*& to) {
#if defined(__SSE2__)
  // The characters are narrowed to bytes with saturation (signed to 16
  // bits, then unsigned to 8): whatever lies outside printable ASCII stays
  // outside it, and the bytes are weighed as they would be written.
  const __m128i toSigned = _mm_set1_epi8(0x60);      // 0x20..0x7E become -128..-34
  const __m128i lastPrintable = _mm_set1_epi8(-34);
  const __m128i quoteOrAmp = _mm_set1_epi8('"');     // '"' and '&' differ in bit 2 alone
  const __m128i lessOrGreater = _mm_set1_epi8('<');  // '<' and '>' in bit 1 alone
  const __m128i notBit2 = _mm_set1_epi8(static_cast<char>(~0x04));
  const __m128i notBit1 = _mm_set1_epi8(static_cast<char>(~0x02));
  auto allPlain = [&](__m128i bytes) {
    const __m128i outside = _mm_cmpgt_epi8(_mm_add_epi8(bytes, toSigned), lastPrintable);
    const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(bytes, notBit2), quoteOrAmp),
                                         _mm_cmpeq_epi8(_mm_and_si128(bytes, notBit1), lessOrGreater));
    return _mm_movemask_epi8(_mm_or_si128(outside, special)) == 0;
  };
  auto eightAt = [](const char32_t* at) {
    const __m128i halves = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4)));
    return _mm_packus_epi16(halves, halves);
  };
  auto fourAt = [](const char32_t* at) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i halves = _mm_packs_epi32(four, four);
    return _mm_packus_epi16(halves, halves);
  };
  auto putFour = [](const __m128i bytes, char* at) {
    const int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(at, &four, 4);
  };
  const char32_t* const start = c;
  while (stop - c >= 8) {
    const __m128i eight = eightAt(c);
    if (!allPlain(eight)) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), eight);
    to += 8;
    c += 8;
  }
  // Fewer than eight left and all before them plain: the last eight (or
  // four) characters are weighed at once, overlapping what was written,
  // which is written again with the same bytes. Short cells end so.
  const std::ptrdiff_t left = stop - c;
  if (left > 0 && left < 8) {
    if (stop - start >= 8) {
      const __m128i eight = eightAt(stop - 8);
      if (allPlain(eight)) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + left - 8), eight);
        to += left;
        c = stop;
      }
    } else if (left >= 4) {
      const __m128i first = fourAt(c);
      const __m128i last = fourAt(stop - 4);
      if (allPlain(first) && allPlain(last)) {
        putFour(first, to);
        putFour(last, to + left - 4);
        to += left;
        c = stop;
      }
    }
  }
#endif
  while (c != stop && isPlain(*c)) *to++ = static_cast<char>(*c++);
  return c;
}

}  // namespace

std::string_view charsetName(OutputEncoding encoding) {
  switch (encoding) {
    case OutputEncoding::kUtf8:
      return "utf-8";
    case OutputEncoding::kWindows1251:
    case OutputEncoding::kCp866ToWindows1251:
      return "windows-1251";
    case OutputEncoding::kKoi8r:
    case OutputEncoding::kCp866ToKoi8r:
      return "koi8-r";
    case OutputEncoding::kCp866:
      return "ibm866";
    case OutputEncoding::kCp437:
      break;
  }
  return "ibm437";
}

HtmlWriter::HtmlWriter(ByteSink& sink, const ConverterSettings& settings, OutputEncoding encoding, bool page,
                       std::u32string title)
    : out_(sink),
      pending_(out_.text()),
      settings_(settings),
      encoding_(encoding),
      page_(page),
      // No browser decodes code page 437: a page in it holds ASCII alone,
      // which reads the same in whatever the browser falls back to.
      asciiOnly_(page && encoding == OutputEncoding::kCp437),
      title_(std::move(title)),
      attributesTR_(settings, settings.AttributesTR),
      attributesTH_(settings, settings.AttributesTH),
      attributesTD_(settings, settings.AttributesTD),
      firstTagsInTH_(settings, settings.FirstTagsInTH),
      firstTagsInTD_(settings, settings.FirstTagsInTD),
      lastTagsInTH_(settings, settings.LastTagsInTH),
      lastTagsInTD_(settings, settings.LastTagsInTD),
      // Letters and box-drawing characters of a single-byte output go in
      // runs as plain ASCII does; a page in code page 437 writes them as
      // references.
      singleBytes_(encoding == OutputEncoding::kUtf8 || asciiOnly_ ? 0 : kSingleByteEnd - kSingleByteFirst) {
  const size_t entries = std::max<size_t>(attributesTR_.size(), 1);
  rowOpen_.reserve(entries);
  for (uint32_t k = 0; k < entries; ++k) {
    std::string open = "<tr";
    const std::string_view attributes = attributesTR_[k];
    if (!attributes.empty()) {
      open += ' ';
      open += attributes;
    }
    open += ">\r\n";
    rowOpen_.push_back(std::move(open));
  }
}

HtmlWriter::ListEntries::ListEntries(const ConverterSettings& settings, uint32_t list) {
  const uint32_t count = list < kStringPoolSize ? settings.StringPool[list] : 0;
  entries_.reserve(count);
  for (uint32_t k = 0; k < count; ++k) entries_.push_back(settings.listEntry(list, k));
}

void HtmlWriter::attributes(std::string_view text) {
  // " " and the attributes when there are any, then the ">" closing the tag.
  if (!text.empty()) {
    pending_ += ' ';
    pending_ += text;
  }
  pending_ += '>';
}

void HtmlWriter::number(uint32_t value) {
  // Spans and character references ask for this often: no format string.
  char digits[10];
  size_t n = sizeof digits;
  do {
    digits[--n] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  pending_.append(digits + n, sizeof digits - n);
}

void HtmlWriter::character(char32_t c, uint32_t* quoteState) {
  const std::optional<char32_t> written = writtenCharacter(c, controls_);
  if (!written) return;
  c = *written;
  // Most text is ASCII that needs no escaping: the same byte in every
  // output encoding.
  if (c < 0x80 && c != U'"' && c != U'&' && c != U'<' && c != U'>') {
    if (page_ && (c < 0x20 || c == 0x7F)) {
      character(c == 0x7F ? kDeleteGlyph : kControlGlyphs[c], nullptr);
      return;
    }
    pending_.push_back(static_cast<char>(c));
    return;
  }
  if (page_ && c >= 0x80 && c < 0xA0) c = U'\uFFFD';  // C1 controls, likewise
  switch (c) {
    case U'"':
      if (quoteState != nullptr && settings_.UseLRaquo == 1) {
        pending_ += *quoteState == 0 ? "&laquo;" : "&raquo;";
        *quoteState = 1 - *quoteState;
      } else {
        pending_ += "&quot;";
      }
      return;
    case U'&':
      pending_ += "&amp;";
      return;
    case U'<':
      pending_ += "&lt;";
      return;
    case U'>':
      pending_ += "&gt;";
      return;
    default:
      if (c > kLastCodePoint) return;  // no character of the source
      if (asciiOnly_ || !encodeCharacter(encoding_, c, pending_)) {
        // What the output encoding lacks is kept as a character reference.
        pending_ += "&#";
        number(static_cast<uint32_t>(c));
        pending_ += ';';
      }
  }
}

int HtmlWriter::singleByte(char32_t c) {
  if (c < kSingleByteFirst || c - kSingleByteFirst >= singleBytes_.size()) return -1;
  uint16_t& known = singleBytes_[c - kSingleByteFirst];
  if (known == 0) {
    // Looked up once: the byte character() would write, when it writes one.
    std::string bytes;
    known = encodeCharacter(encoding_, c, bytes) && bytes.size() == 1 ? static_cast<uint8_t>(bytes[0]) + 1
                                                                       : kNeedsCare;
  }
  return known == kNeedsCare ? -1 : known - 1;
}

const char32_t* HtmlWriter::writtenAsIs(const char32_t* c, const char32_t* end, char*& to, char* limit) {
  // U+00A0 to U+D7FF hold no control character, noncharacter or surrogate.
  const bool utf8 = encoding_ == OutputEncoding::kUtf8 && !asciiOnly_;
  auto direct = [utf8](char32_t ch) { return utf8 && ch >= 0xA0 && ch < 0xD800; };
  while (c != end) {
    const std::ptrdiff_t room = limit - to;
    if (room < 3) break;
    const char32_t* const before = c;
    c = narrowPlain(c, end - c > room ? c + room : end, to);
    for (; c != end && limit - to >= 3 && direct(*c); ++c) {
      if (*c < 0x800) {
        *to++ = static_cast<char>(0xC0 | (*c >> 6));
      } else {
        *to++ = static_cast<char>(0xE0 | (*c >> 12));
        *to++ = static_cast<char>(0x80 | ((*c >> 6) & 0x3F));
      }
      *to++ = static_cast<char>(0x80 | (*c & 0x3F));
    }
    for (int byte = 0; c != end && limit - to >= 3 && (byte = singleByte(*c)) >= 0; ++c) {
      *to++ = static_cast<char>(byte);
    }
    if (c == before) break;
  }
  return c;
}

void HtmlWriter::text(std::u32string_view text, uint32_t* quoteState) {
  // Most cell text is plain ASCII, or in UTF-8 output box-drawing
  // characters and letters that need no care either: each run of them is
  // written on the stack and goes in at once, and only what needs
  // escaping, another encoding or a setting's care goes one by one.
  const char32_t* c = text.data();
  const char32_t* const end = c + text.size();
  constexpr std::ptrdiff_t kRun = 256;
  char run[kRun];
  while (c != end) {
    char* to = run;
    c = writtenAsIs(c, end, to, run + kRun);
    pending_.append(run, static_cast<size_t>(to - run));
    // The run stops where the buffer is full, or at a character that needs
    // care.
    const bool full = run + kRun - to < 3;
    if (c != end && !full) character(*c++, quoteState);
  }
}

bool HtmlWriter::writePlainElement(const Tags& tags, const CellText& text, char*& to, char* limit) {
  auto put = [&to, limit](std::string_view bytes) {
    if (static_cast<size_t>(limit - to) < bytes.size()) return false;
    std::memcpy(to, bytes.data(), bytes.size());
    to += bytes.size();
    return true;
  };
  // Tags short enough go in as one fixed-size move.
  auto putTags = [&](const char (&bytes)[kShortTags], uint8_t size, const std::string& tagsText) {
    if (size == 0 || limit - to < static_cast<std::ptrdiff_t>(kShortTags)) return put(tagsText);
    std::memcpy(to, bytes, kShortTags);
    to += size;
    return true;
  };
  const bool nbsp = settings_.UseNbspInSpaceCells == 1 && text.blank();
  // The commonest element, one plain line between short tags with room
  // for them all, goes in without a check on the room left; a line that is
  // not all plain goes on as any other.
  if (text.lineCount() == 1 && tags.shortOpenSize != 0 && tags.shortCloseSize != 0) {
    const std::u32string_view characters = text.line(0);
    const char32_t* const end = characters.data() + characters.size();
    if (static_cast<std::ptrdiff_t>(characters.size() + 2 * kShortTags) <= limit - to) {
      std::memcpy(to, tags.shortOpen, kShortTags);
      to += tags.shortOpenSize;
      const char32_t* c = narrowPlain(characters.data(), end, to);
      if (c == end && !nbsp) {
        std::memcpy(to, tags.shortClose, kShortTags);
        to += tags.shortCloseSize;
        return true;
      }
      if (c != end && writtenAsIs(c, end, to, limit) != end) return false;
      if (nbsp && !put("&nbsp;")) return false;
      return putTags(tags.shortClose, tags.shortCloseSize, tags.close);
    }
  }
  if (!putTags(tags.shortOpen, tags.shortOpenSize, tags.open)) return false;
  // Every line as it is: a plain one (most are) narrowed in one go, the
  // rest of it, from what needs care on, as writtenAsIs() writes it.
  auto line = [&](std::u32string_view characters) {
    const char32_t* c = characters.data();
    const char32_t* const end = c + characters.size();
    if (c != end && limit - to >= 3 && end - c <= limit - to) c = narrowPlain(c, end, to);
    return c == end || writtenAsIs(c, end, to, limit) == end;
  };
  const size_t lines = text.lineCount();
  for (size_t k = 0; k < lines; ++k) {
    if (k > 0 && !put("\r\n")) return false;
    if (!line(text.line(k))) return false;
  }
  if (nbsp && !put("&nbsp;")) return false;
  return putTags(tags.shortClose, tags.shortCloseSize, tags.close);
}

bool HtmlWriter::plainElement(const Tags& tags, const CellText& text) {
  // The whole element is made on the stack and goes in with one append;
  // anything that needs care, or more room, leaves it to the general path.
  char element[kPlainElement];
  char* to = element;
  if (!writePlainElement(tags, text, to, element + kPlainElement)) return false;
  pending_.append(element, static_cast<size_t>(to - element));
  return true;
}

const HtmlWriter::Tags* HtmlWriter::makeTags(bool header, uint32_t column) {
  if (column >= kTaggedColumns) return nullptr;
  std::vector<Tags>& tags = tags_[header ? 1 : 0];
  if (column >= tags.size()) tags.resize(column + 1);
  Tags& t = tags[column];
  if (!t.made) {
    t.made = true;
    t.open = header ? "<th" : "<td";
    const std::string_view attributes = header ? attributesTH_[column] : attributesTD_[column];
    if (!attributes.empty()) {
      t.open += ' ';
      t.open += attributes;
    }
    t.open += '>';
    t.open += header ? firstTagsInTH_[column] : firstTagsInTD_[column];
    t.close = header ? lastTagsInTH_[column] : lastTagsInTD_[column];
    t.close += header ? "</th>\r\n" : "</td>\r\n";
    if (t.open.size() <= kShortTags) {
      std::memcpy(t.shortOpen, t.open.data(), t.open.size());
      t.shortOpenSize = static_cast<uint8_t>(t.open.size());
    }
    if (t.close.size() <= kShortTags) {
      std::memcpy(t.shortClose, t.close.data(), t.close.size());
      t.shortCloseSize = static_cast<uint8_t>(t.close.size());
    }
  }
  return &t;
}

namespace {

const char* alignmentValue(ColumnAlignment alignment) {
  switch (alignment) {
    case ColumnAlignment::kLeft:
      return "left";
    case ColumnAlignment::kCenter:
      return "center";
    case ColumnAlignment::kRight:
      return "right";
    case ColumnAlignment::kNone:
      break;
  }
  return nullptr;
}

// Whether an attribute text sets an alignment ("align=", in any case).
bool mentionsAlign(std::string_view attributes) {
  for (size_t k = 0; k + 6 <= attributes.size(); ++k) {
    const std::string_view at = attributes.substr(k, 5);
    bool same = true;
    for (size_t j = 0; j < 5 && same; ++j) same = (at[j] | 0x20) == "align"[j];
    if (same && (k == 0 || attributes[k - 1] == ' ' || attributes[k - 1] == '\t')) {
      size_t e = k + 5;
      while (e < attributes.size() && attributes[e] == ' ') ++e;
      if (e < attributes.size() && attributes[e] == '=') return true;
    }
  }
  return false;
}

}  // namespace

HtmlWriter::ElementForm HtmlWriter::formOf(const TableElement& e) {
  ElementForm form;
  // A column the drawing aligns gets its alignment unless the settings give
  // the cell one of their own.
  form.attributes = e.header ? attributesTH_[e.column] : attributesTD_[e.column];
  form.align = e.drawn ? alignmentValue(alignment(e.column)) : nullptr;
  if (form.align != nullptr && mentionsAlign(form.attributes)) form.align = nullptr;
  form.tags = e.drawn && form.align == nullptr && e.colspan <= 1 && e.rowspan <= 1 ? tagsFor(e.header, e.column)
                                                                                  : nullptr;
  return form;
}

bool HtmlWriter::element(const TableElement& e, const CellText& text) {
  const ConverterSettings& s = settings_;
  const bool header = e.header;
  const uint32_t column = e.column;
  const ElementForm form = formOf(e);
  const std::string_view attributeText = form.attributes;
  const char* align = form.align;
  const Tags* tags = form.tags;
  if (tags != nullptr) {
    if (plainElement(*tags, text)) return out_.flushIfFull();
    pending_ += tags->open;
  } else {
    pending_ += header ? "<th" : "<td";
    if (e.colspan > 1) {
      pending_ += " colspan=\"";
      number(e.colspan);
      pending_ += '"';
    }
    if (e.rowspan > 1) {
      pending_ += " rowspan=\"";
      number(e.rowspan);
      pending_ += '"';
    }
    if (align != nullptr) {
      pending_ += " align=\"";
      pending_ += align;
      pending_ += '"';
    }
    attributes(attributeText);
    if (e.drawn) pending_ += header ? firstTagsInTH_[column] : firstTagsInTD_[column];
  }
  if (e.drawn) {
    // Quotes pair within one cell, across its lines, never from cell to cell.
    uint32_t quoteState = 0;
    for (size_t k = 0; k < text.lineCount(); ++k) {
      if (k > 0) pending_ += "\r\n";
      this->text(text.line(k), &quoteState);
      if (!out_.flushIfFull()) return false;
    }
    if (s.UseNbspInSpaceCells == 1 && text.blank()) pending_ += "&nbsp;";
  }
  if (tags != nullptr) {
    pending_ += tags->close;
  } else {
    if (e.drawn) pending_ += header ? lastTagsInTH_[column] : lastTagsInTD_[column];
    pending_ += header ? "</th>\r\n" : "</td>\r\n";
  }
  return out_.flushIfFull();
}

void HtmlWriter::pageHead() {
  headWritten_ = true;
  if (!page_) return;
  pending_ += "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"";
  pending_ += charsetName(encoding_);
  pending_ += "\">\r\n<title>";
  text(title_, nullptr);
  pending_ += "</title>\r\n";
  pending_ += kPageStyle;
  pending_ += "</head>\r\n<body>\r\n";
}

Result HtmlWriter::beginTable(const TableStructure& structure, const std::u32string* caption, uint32_t) {
  const ConverterSettings& s = settings_;
  alignments_ = structure.alignments;
  if (!headWritten_) pageHead();
  pending_ += "<table";
  attributes(s.text(s.AttributesTable));
  pending_ += "\r\n";
  if (caption != nullptr) {
    pending_ += "<caption";
    attributes(s.text(s.AttributesCaption));
    pending_ += s.text(s.FirstTagsInCaption);
    text(*caption, nullptr);
    pending_ += s.text(s.LastTagsInCaption);
    pending_ += "</caption>\r\n";
  }
  return out_.flushIfFull() ? Result::kOk : Result::kWriteFailed;
}

Result HtmlWriter::row(const OutputRow& row) {
  // The row's tag and its elements from the first on, while each goes out
  // as it is (most do), are made on the stack and go in with one append;
  // the rest go one by one.
  char bytes[kPlainRow];
  char* to = bytes;
  char* const limit = bytes + kPlainRow;
  const std::string& open = rowOpen_[row.index % rowOpen_.size()];
  size_t k = 0;
  if (open.size() <= kPlainRow) {
    std::memcpy(to, open.data(), open.size());
    to += open.size();
    for (; k < row.elements.size(); ++k) {
      char* const before = to;
      const TableElement& e = row.elements[k];
      // Most elements are drawn, without spans or an alignment: their tags
      // are the column's, whatever the attributes say.
      const Tags* tags = e.drawn && e.colspan <= 1 && e.rowspan <= 1 && alignment(e.column) == ColumnAlignment::kNone
                             ? tagsFor(e.header, e.column)
                             : formOf(e).tags;
      if (tags == nullptr || !writePlainElement(*tags, row.texts[k], to, limit)) {
        to = before;
        break;
      }
    }
    pending_.append(bytes, static_cast<size_t>(to - bytes));
    if (!out_.flushIfFull()) return Result::kWriteFailed;
  } else {
    pending_ += open;
  }
  for (; k < row.elements.size(); ++k) {
    if (!element(row.elements[k], row.texts[k])) return Result::kWriteFailed;
  }
  pending_ += "</tr>\r\n";
  return result();
}

Result HtmlWriter::endTable() {
  pending_ += "</table>\r\n\r\n";
  return out_.flush() ? Result::kOk : Result::kWriteFailed;
}

Result HtmlWriter::endRun() {
  if (!headWritten_) pageHead();
  if (page_) pending_ += "</body>\r\n</html>\r\n";
  return out_.flush() ? Result::kOk : Result::kWriteFailed;
}

}  // namespace boxlift
