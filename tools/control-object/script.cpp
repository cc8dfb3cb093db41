/*
 * Turns one line of script text into a Statement, or into an error message, without running
 * anything. ParseLine has the Tokenizer split the whole line first, then picks a parser by the
 * first word: a command has its own, and what is left is taken as a method call. The parsers check
 * token counts and kinds and get their values through LiteralOf and BareLiteral. QuoteText and
 * FormatLiteral go the other way and write a literal in the syntax the tokenizer reads.
 */
#include "tools/control-object/script.h"

#include <array>
#include <cstdlib>

#include "platform/text/text.h"

namespace control_object {
namespace {

// A token of a line: a bare word (names, numbers, true/false), a quoted string, or a
// by-reference argument.
struct Token {
  enum class Kind { kBare, kString, kRef };
  Kind kind = Kind::kBare;
  std::string text;               // the word, the unescaped string, or the reference's name
  // Stays empty for a plain &name, which is how ParseExpect tells a reference to look up from one
  // that carries a value to send.
  std::optional<Literal> value;   // kRef with "=value"
};

// The carriage return counts as a blank, so lines with CR LF ends parse like others.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Walks the line once, with pos_ moving forward only. The line is held as a view, so its text must
// outlive the tokenizer; tokens own copies of their text.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view line) : line_(line) {}

  // All tokens up to the end or a comment; false with error() on a malformed one.
  bool Run(std::vector<Token>* tokens) {
    // SkipBlanks returning true means pos_ is on a character that starts a token, so Next may read
    // it unchecked, and Next then consumes at least that one, which is why the loop ends.
    while (SkipBlanks()) {
      Token token;
      if (!Next(&token)) return false;
      tokens->push_back(std::move(token));
    }
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  // False at the end of the line or at a comment.
  bool SkipBlanks() {
    while (pos_ < line_.size() && IsBlank(line_[pos_])) ++pos_;
    // A '#' is looked for here between tokens, so one inside a quoted string is plain text.
    return pos_ < line_.size() && line_[pos_] != '#';
  }

  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool Next(Token* token) {
    const char c = line_[pos_];
    if (c == '"') {
      token->kind = Token::Kind::kString;
      return ReadString(&token->text);
    }
    if (c == '&') return ReadRef(token);
    token->kind = Token::Kind::kBare;
    token->text = ReadBare();
    return true;
  }

  // Ends before a quote or '#', so 5#x gives the word 5 and a comment, and abc"d" gives two
  // tokens. Called from Next the word has at least one character; called after "&name=" it may be
  // empty, which ReadRef reports.
  std::string ReadBare() {
    const size_t start = pos_;
    while (pos_ < line_.size() && !IsBlank(line_[pos_]) && line_[pos_] != '"' &&
           line_[pos_] != '#') {
      ++pos_;
    }
    return std::string(line_.substr(start, pos_ - start));
  }

  bool ReadString(std::string* out) {
    ++pos_;  // the opening quote
    while (pos_ < line_.size()) {
      const char c = line_[pos_++];
      if (c == '"') return EndOfToken();
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      // A backslash as the last character has nothing to escape, so the string counts as
      // unterminated.
      if (pos_ == line_.size()) break;
      if (!Unescape(line_[pos_++], out)) return false;
    }
    return Fail("unterminated string");
  }

  // The escapes here must match the ones QuoteText writes, or printed strings would no longer read
  // back.
  bool Unescape(char c, std::string* out) {
    static constexpr std::array<std::pair<char, char>, 5> kEscapes = {
        {{'"', '"'}, {'\\', '\\'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}}};
    for (const auto& [written, meant] : kEscapes) {
      if (c == written) {
        out->push_back(meant);
        return true;
      }
    }
    return Fail(std::string("unknown escape \\") + c + " in a string");
  }

  // A token must be followed by a blank, a comment or the end of the line.
  bool EndOfToken() {
    if (pos_ == line_.size() || IsBlank(line_[pos_]) || line_[pos_] == '#') return true;
    return Fail("a blank must follow a string");
  }

  // Defined below the class because it needs BareLiteral, which is declared in between.
  bool ReadRef(Token* token);

  std::string_view line_;
  size_t pos_ = 0;
  std::string error_;
};

// Parses a bare word as a literal: a number or true/false.
std::optional<Literal> BareLiteral(std::string_view word, std::string* error);

// Reads &name or &name=value with no blanks around the '='. &Data gives the name alone, &Data=5
// adds the number 5, and &Data="x" the string x. A name that is missing or starts with a digit
// fails, as does an empty value such as in "&Data= 5".
bool Tokenizer::ReadRef(Token* token) {
  token->kind = Token::Kind::kRef;
  ++pos_;  // '&'
  const size_t start = pos_;
  while (pos_ < line_.size() && IsNameChar(line_[pos_])) ++pos_;
  token->text = std::string(line_.substr(start, pos_ - start));
  if (token->text.empty() || !IsNameStart(token->text[0])) {
    return Fail("a name must follow '&'");
  }
  if (pos_ == line_.size() || line_[pos_] != '=') return EndOfToken();
  ++pos_;
  if (pos_ < line_.size() && line_[pos_] == '"') {
    std::string text;
    if (!ReadString(&text)) return false;
    token->value = Literal::String(std::move(text));
    return true;
  }
  const std::string word = ReadBare();
  if (word.empty()) return Fail("a value must follow &" + token->text + "=");
  // BareLiteral fills error_ itself on failure, so there is no call to Fail here.
  token->value = BareLiteral(word, &error_);
  return token->value.has_value();
}

// Reads an optional sign, an optional 0x and then digits; a word that does not fit gives no value.
// The base is set here, so 010 is ten and not octal, and a lone 0x fails because x is not a
// decimal digit.
std::optional<int32_t> ParseNumber(std::string_view word) {
  const bool negative = !word.empty() && word[0] == '-';
  std::string_view digits = (negative || (!word.empty() && word[0] == '+')) ? word.substr(1) : word;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  // Ten digits are enough for a 32-bit decimal, and ten hex digits still fit strtoull's 64 bits,
  // so the conversion cannot overflow. Leading zeros count: eleven digits are refused even if the
  // value is small.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  for (char c : digits) {
    const bool decimal = c >= '0' && c <= '9';
    const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!decimal && !(base == 16 && hex)) return std::nullopt;
  }
  // strtoull needs a terminated string, which a view does not promise. The digits were checked
  // before, so it meets no blank or second sign.
  const std::string text(digits);
  const unsigned long long magnitude = std::strtoull(text.c_str(), nullptr, base);
  // Hex may give all 32 bits (0xFFFFFFFF is -1); decimal must fit a 32-bit long.
  const unsigned long long limit = base == 16 && !negative ? 0xFFFFFFFFull
                                   : negative            ? 0x80000000ull
                                                         : 0x7FFFFFFFull;
  if (magnitude > limit) return std::nullopt;
  const int64_t value = negative ? -static_cast<int64_t>(magnitude)
                                 : static_cast<int64_t>(magnitude);
  // Going through uint32_t keeps the low 32 bits: 0xFFFFFFFF is 4294967295 as value and comes out
  // as -1, while -1 itself takes the same path and stays -1.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// The words true and false are known in all lower or all upper case; True is an error. The first
// character decides which message a bad word gets: 12x is "not a 32-bit number", abc is "not a
// value".
std::optional<Literal> BareLiteral(std::string_view word, std::string* error) {
  if (word == "true" || word == "TRUE") return Literal::Bool(true);
  if (word == "false" || word == "FALSE") return Literal::Bool(false);
  if (const std::optional<int32_t> number = ParseNumber(word)) return Literal::Number(*number);
  const bool looks_numeric = !word.empty() && (word[0] == '-' || word[0] == '+' ||
                                               (word[0] >= '0' && word[0] <= '9'));
  *error = looks_numeric ? "not a 32-bit number: " + std::string(word)
                         : "not a value: " + std::string(word) + " (strings need quotes)";
  return std::nullopt;
}

// A literal token (not a by-reference one).
std::optional<Literal> LiteralOf(const Token& token, std::string* error) {
  if (token.kind == Token::Kind::kString) return Literal::String(token.text);
  if (token.kind == Token::Kind::kBare) return BareLiteral(token.text, error);
  *error = "&" + token.text + " is not allowed here";
  return std::nullopt;
}

ParseResult Error(std::string message) { return ParseResult{std::nullopt, std::move(message)}; }
ParseResult Ok(Statement statement) { return ParseResult{std::move(statement), {}}; }

// The number is a signed 32-bit one, so the longest time is 2147483647 ms; 0xFFFFFFFF reads as -1
// and is refused.
std::optional<uint32_t> Milliseconds(const Token& token, std::string* error) {
  const std::optional<Literal> literal = LiteralOf(token, error);
  if (!literal) return std::nullopt;
  if (literal->kind != Literal::Kind::kNumber || literal->number < 0) {
    *error = "milliseconds must be a number of 0 or more";
    return std::nullopt;
  }
  return static_cast<uint32_t>(literal->number);
}

ParseResult ParseWait(const std::vector<Token>& tokens) {
  if (tokens.size() != 2) return Error("usage: wait MILLISECONDS");
  Statement s;
  s.kind = Statement::Kind::kWait;
  std::string error;
  const std::optional<uint32_t> ms = Milliseconds(tokens[1], &error);
  if (!ms) return Error(error);
  s.milliseconds = *ms;
  return Ok(std::move(s));
}

// Accepts the name in any case but returns the spelling listed here, so later comparisons can be
// exact.
std::optional<std::string> EventMethodName(std::string_view word) {
  for (const char* name : {"SOData", "SODirectIO", "SOStatusUpdate"}) {
    if (platform::EqualsIgnoreCase(word, name)) return std::string(name);
  }
  return std::nullopt;
}

// The token count settles what a number means: "wait-for SOData 500" waits 500 ms for an SOData
// with any number, and "wait-for SOData 0 500" for one with number 0. The time is the last token
// in both forms.
ParseResult ParseWaitFor(const std::vector<Token>& tokens) {
  constexpr char kUsage[] =
      "usage: wait-for SOData|SODirectIO|SOStatusUpdate [NUMBER] MILLISECONDS";
  if (tokens.size() != 3 && tokens.size() != 4) return Error(kUsage);
  Statement s;
  s.kind = Statement::Kind::kWaitFor;
  const std::optional<std::string> name =
      tokens[1].kind == Token::Kind::kBare ? EventMethodName(tokens[1].text) : std::nullopt;
  if (!name) return Error(kUsage);
  s.event_method = *name;
  std::string error;
  if (tokens.size() == 4) {
    const std::optional<Literal> number = LiteralOf(tokens[2], &error);
    if (!number) return Error(error);
    if (number->kind != Literal::Kind::kNumber) return Error(kUsage);
    s.event_number = number->number;
  }
  const std::optional<uint32_t> ms = Milliseconds(tokens.back(), &error);
  if (!ms) return Error(error);
  s.milliseconds = *ms;
  return Ok(std::move(s));
}

ParseResult ParseExpect(const std::vector<Token>& tokens) {
  constexpr char kUsage[] = "usage: expect VALUE, or expect &NAME VALUE";
  Statement s;
  s.kind = Statement::Kind::kExpect;
  size_t next = 1;
  // next is the index of the expected value. "expect 5" leaves it at 1 and needs two tokens;
  // "expect &Data 5" moves it to 2 and needs three. "expect &Data=3 5" leaves it at 1, so the
  // count below is wrong and the usage is shown.
  if (tokens.size() == 3 && tokens[1].kind == Token::Kind::kRef && !tokens[1].value) {
    s.expect_name = tokens[1].text;
    next = 2;
  }
  if (tokens.size() != next + 1 || tokens[next].kind == Token::Kind::kRef) return Error(kUsage);
  std::string error;
  const std::optional<Literal> value = LiteralOf(tokens[next], &error);
  if (!value) return Error(error);
  s.expected = *value;
  return Ok(std::move(s));
}

ParseResult ParseDialog(const std::vector<Token>& tokens) {
  constexpr char kUsage[] = "usage: dialog click ID, or dialog type ID \"TEXT\"";
  // The count is tested first because tokens 1 and 2 are read below for both forms. A bad ID or
  // text answers with the usage line, and LiteralOf's own message is dropped.
  if (tokens.size() < 3 || tokens[1].kind != Token::Kind::kBare) return Error(kUsage);
  Statement s;
  s.kind = Statement::Kind::kDialog;
  std::string error;
  const std::optional<Literal> id = LiteralOf(tokens[2], &error);
  if (!id || id->kind != Literal::Kind::kNumber) return Error(kUsage);
  s.dialog.control = id->number;
  if (tokens[1].text == "click" && tokens.size() == 3) {
    s.dialog.kind = DialogAction::Kind::kClick;
    return Ok(std::move(s));
  }
  if (tokens[1].text != "type" || tokens.size() != 4) return Error(kUsage);
  const std::optional<Literal> text = LiteralOf(tokens[3], &error);
  if (!text || text->kind != Literal::Kind::kString) return Error(kUsage);
  s.dialog.kind = DialogAction::Kind::kType;
  s.dialog.text = text->text;
  return Ok(std::move(s));
}

// Checks the syntax alone: whether the method exists and what kinds it takes is not looked at
// here. The kind is tested before name[0], since a quoted first token may be empty.
ParseResult ParseCall(const std::vector<Token>& tokens) {
  const std::string& name = tokens[0].text;
  if (tokens[0].kind != Token::Kind::kBare || !IsNameStart(name[0])) {
    return Error("a line starts with a method name or a command");
  }
  for (char c : name) {
    if (!IsNameChar(c)) return Error("not a method name: " + name);
  }
  Statement s;
  s.kind = Statement::Kind::kCall;
  s.method = name;
  for (size_t i = 1; i < tokens.size(); ++i) {
    if (tokens[i].kind == Token::Kind::kRef) {
      // A reference without a value is passed on as such, so its kind stays open at this stage.
      s.arguments.push_back({true, tokens[i].text, tokens[i].value});
      continue;
    }
    std::string error;
    std::optional<Literal> value = LiteralOf(tokens[i], &error);
    if (!value) return Error(error);
    s.arguments.push_back({false, {}, std::move(value)});
  }
  return Ok(std::move(s));
}

ParseResult ParseWord(const std::vector<Token>& tokens, Statement::Kind kind) {
  if (tokens.size() != 1) return Error(tokens[0].text + " takes no arguments");
  Statement s;
  s.kind = kind;
  return Ok(std::move(s));
}

}  // namespace

ParseResult ParseLine(std::string_view line) {
  std::vector<Token> tokens;
  Tokenizer tokenizer(line);
  if (!tokenizer.Run(&tokens)) return Error(tokenizer.error());
  // A blank line or one with only a comment is no error and gives a default Statement.
  if (tokens.empty()) return Ok(Statement{});
  const Token& first = tokens[0];
  // Commands match in lower case only, so "Wait 5" is parsed as a call of a method Wait. A quoted
  // first word skips the commands and is then refused by ParseCall.
  if (first.kind == Token::Kind::kBare) {
    if (first.text == "wait") return ParseWait(tokens);
    if (first.text == "wait-for") return ParseWaitFor(tokens);
    if (first.text == "expect") return ParseExpect(tokens);
    if (first.text == "dialog") return ParseDialog(tokens);
    if (first.text == "release") return ParseWord(tokens, Statement::Kind::kRelease);
    if (first.text == "help") return ParseWord(tokens, Statement::Kind::kHelp);
    if (first.text == "quit" || first.text == "exit") {
      return ParseWord(tokens, Statement::Kind::kQuit);
    }
  }
  return ParseCall(tokens);
}

// Expects UTF-8, where each byte of a multi-byte character is 0x80 or more and so cannot be
// mistaken for a quote or backslash. In CP932 a second byte can equal the backslash, so such text
// must be converted first.
std::string QuoteText(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  return out + "\"";
}

// Numbers come out in signed decimal however they were written: a literal given as 0xFFFFFFFF
// prints as -1.
std::string FormatLiteral(const Literal& literal) {
  switch (literal.kind) {
    case Literal::Kind::kNumber: return std::to_string(literal.number);
    case Literal::Kind::kBool: return literal.flag ? "true" : "false";
    case Literal::Kind::kString: return QuoteText(literal.text);
  }
  return {};
}

}  // namespace control_object
