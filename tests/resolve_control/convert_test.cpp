/*
 * Checks the helpers that turn real Python values into C++ numbers, strings and frame rates,
 * together with setting reads and writes, dictionary listing, and exception texts. The
 * PythonValues fixture starts the interpreter and holds its lock for the whole test. It evaluates
 * expressions and runs definitions in one globals dictionary per test. Most tests end by checking
 * that no Python error is left pending, so helpers that fail must clear what they raised. The
 * plain SettingTexts tests at the end exercise the text parsers without Python objects.
 */
#include "resolve_control/convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "fake_resolve.h"
#include "resolve_control/logic.h"
#include "resolve_control/py.h"

namespace corvane {
namespace {

// Evaluates Python in one namespace per test, with the interpreter lock held by the fixture.
class PythonValues : public ::testing::Test {
 protected:
  // The interpreter must be started before the lock is taken. Globals need __builtins__ so
  // expressions can use float(), type() and repr().
  void SetUp() override {
    test::FakeResolve::start_python();
    gil_.emplace();
    globals_ = py::Ref::steal(PyDict_New());
    PyDict_SetItemString(globals_.get(), "__builtins__", PyEval_GetBuiltins());
  }
  // The globals reference is dropped before the lock is released, because releasing a Python
  // reference needs the lock.
  void TearDown() override {
    globals_ = py::Ref();
    gil_.reset();
  }

  // Evaluates a single expression and steals the new reference PyRun_String returns. On failure it
  // records a test failure with the Python error text and returns an empty Ref.
  py::Ref value(const std::string& expression) {
    py::Ref result = py::Ref::steal(PyRun_String(expression.c_str(), Py_eval_input, globals_.get(), globals_.get()));
    if (!result) ADD_FAILURE() << expression << ": " << py::take_error_text();
    return result;
  }
  // Runs statements with Py_file_input, so the classes and functions defined land in globals for
  // later value() calls.
  void run(const std::string& code) {
    py::Ref result = py::Ref::steal(PyRun_String(code.c_str(), Py_file_input, globals_.get(), globals_.get()));
    if (!result) ADD_FAILURE() << code << ": " << py::take_error_text();
  }

  // Optional so the lock is taken in SetUp, after the interpreter starts, rather than at
  // construction.
  std::optional<py::GilGuard> gil_;
  py::Ref globals_;
};

// Shows an optional as "absent", a quoted string, or the number's text, matching the table's
// columns.
template <class T>
std::string shown(const std::optional<T>& value) {
  if (!value) return "absent";
  if constexpr (std::is_same_v<T, std::string>) {
    return "'" + *value + "'";
  } else {
    return std::to_string(*value);
  }
}

// One Python expression with the expected shown results of the u32, i64 and string conversions.
struct ConversionCase {
  const char* expression;
  const char* u32;
  const char* i64;
  const char* text;
};

TEST_F(PythonValues, LenientConversionsOfRealPythonValues) {
  const ConversionCase cases[] = {
      {"'+24'", "24", "24", "'+24'"},
      {"'24 '", "absent", "absent", "'24 '"},
      {"' 24'", "absent", "absent", "' 24'"},
      {"'-1'", "absent", "-1", "'-1'"},
      {"'-12'", "absent", "-12", "'-12'"},
      {"'23.976'", "24", "24", "'23.976'"},
      {"'24.5'", "25", "25", "'24.5'"},
      {"'-0.5'", "absent", "-1", "'-0.5'"},
      {"'1e3'", "1000", "1000", "'1e3'"},
      {"'0.4'", "0", "0", "'0.4'"},
      {"'0'", "0", "0", "'0'"},
      {"'0.0'", "absent", "0", "'0.0'"},
      {"'inf'", "4294967295", "9223372036854775807", "'inf'"},
      {"'1e400'", "4294967295", "9223372036854775807", "'1e400'"},
      {"'nan'", "absent", "0", "'nan'"},
      {"'NaN(1)'", "absent", "absent", "'NaN(1)'"},
      {"'4294967296'", "4294967295", "4294967296", "'4294967296'"},
      {"'9223372036854775808'", "4294967295", "9223372036854775807", "'9223372036854775808'"},
      {"'+-1'", "absent", "absent", "'+-1'"},
      {"'0x10'", "absent", "absent", "'0x10'"},
      {"'abc'", "absent", "absent", "'abc'"},
      {"''", "absent", "absent", "''"},
      {"'caf\\u00e9'", "absent", "absent", "'caf\xc3\xa9'"},
      {"'\\udcff'", "absent", "absent", "absent"},
      {"b'24'", "absent", "absent", "absent"},
      {"b'\\xff'", "absent", "absent", "absent"},
      {"25", "25", "25", "'25'"},
      {"-5", "absent", "-5", "'-5'"},
      {"4294967295", "4294967295", "4294967295", "'4294967295'"},
      {"4294967296", "absent", "4294967296", "'4294967296'"},
      {"2**63", "absent", "9223372036854775807", "'9223372036854775808'"},
      {"2**64", "absent", "9223372036854775807", "'18446744073709551616'"},
      {"-2**70", "absent", "-9223372036854775808", "'-1180591620717411303424'"},
      {"10**400", "absent", "9223372036854775807", "absent"},
      {"True", "1", "1", "'1'"},
      {"False", "0", "0", "'0'"},
      {"25.0", "absent", "25", "'25'"},
      {"23.976", "absent", "24", "'23.976'"},
      {"-2.5", "absent", "-3", "'-2.5'"},
      {"0.5", "absent", "1", "'0.5'"},
      {"1e21", "absent", "9223372036854775807", "'1000000000000000000000'"},
      {"1e-7", "absent", "0", "'0.0000001'"},
      {"float('nan')", "absent", "0", "'NaN'"},
      {"float('inf')", "absent", "9223372036854775807", "'inf'"},
      {"-float('inf')", "absent", "-9223372036854775808", "'-inf'"},
      {"type('F', (), {'__float__': lambda s: 7.6})()", "absent", "8", "'7.6'"},
      {"None", "absent", "absent", "absent"},
      {"[1]", "absent", "absent", "absent"},
      {"{'a': 1}", "absent", "absent", "absent"},
  };
  // Every case also checks that no Python error is left set.
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.expression);
    py::Ref v = value(c.expression);
    ASSERT_TRUE(v);
    EXPECT_EQ(shown(py_to_u32_lenient(v.get())), c.u32);
    EXPECT_EQ(shown(py_to_i64_lenient(v.get())), c.i64);
    EXPECT_EQ(shown(py_to_string_lenient(v.get())), c.text);
    EXPECT_FALSE(PyErr_Occurred());
  }
}

// Only Python bools and setting words count. The words are trimmed and case-sensitive: 'TRUE' and
// 'on' are true, while 'Yes' and 'oN' are false. The integer 1 is not accepted.
TEST_F(PythonValues, CallResultTruthyAcceptsBoolsAndSettingWordsOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"True", true},     {"False", false}, {"' yes '", true}, {"'Yes'", false}, {"'TRUE'", true},
      {"'oN'", false},    {"'on'", true},   {"'1'", true},     {"'0'", false},   {"''", false},
      {"1", false},       {"None", false},  {"[True]", false}, {"'\\udcff'", false},
  };
  for (const auto& [expression, expected] : cases) {
    SCOPED_TRACE(expression);
    EXPECT_EQ(call_result_truthy(value(expression).get()), expected);
  }
}

// '24000/1001' reads as 23.976. 'DF', '(DF)' and 'NDF' set the drop-frame hint, but 'DFX' does
// not. 'df' alone is no rate.
TEST_F(PythonValues, FrameRateFromTextsAndNumbers) {
  const std::pair<const char*, const char*> cases[] = {
      {"'29.97 DF'", "29.970 DF"}, {"'23.976'", "23.976"},    {"'24000/1001'", "23.976"},
      {"'59.94 (DF)'", "59.940 DF"}, {"'29.97 NDF'", "29.970 DF"}, {"'29.97 DFX'", "29.970"},
      {"24", "24.000"},            {"25.0", "25.000"},        {"True", "1.000"},
      {"'abc'", "absent"},         {"'df'", "absent"},        {"None", "absent"},
      {"[24]", "absent"},
  };
  for (const auto& [expression, expected] : cases) {
    SCOPED_TRACE(expression);
    auto rate = frame_rate_from_py(value(expression).get());
    std::string text = "absent";
    if (rate) {
      char buffer[64];
      // Prints the rate to three decimals and appends " DF" when the hint is set.
      std::snprintf(buffer, sizeof buffer, "%.3f%s", rate->fps, rate->drop_frame_hint ? " DF" : "");
      text = buffer;
    }
    EXPECT_EQ(text, expected);
  }
}

// set_setting_bool tries the bool, then the integer, then the string form, and stops at the first
// form accepted. Obj raises on bools and accepts 1, so it is asked twice. Never returns None each
// time, so it sees False, 0 and '0'. set_setting_number tries the string before the integer.
TEST_F(PythonValues, SetSettingBoolStopsAtTheFirstAcceptedForm) {
  run("class Obj:\n"
      "    def __init__(self): self.calls = []\n"
      "    def SetSetting(self, key, value):\n"
      "        self.calls.append((key, value))\n"
      "        if isinstance(value, bool): raise RuntimeError('no bools')\n"
      "        return value == 1\n"
      "obj = Obj()\n"
      "class Never:\n"
      "    def __init__(self): self.calls = []\n"
      "    def SetSetting(self, key, value):\n"
      "        self.calls.append(value)\n"
      "        return None\n"
      "never = Never()\n");
  EXPECT_TRUE(set_setting_bool(value("obj").get(), "useDropFrameTimecode", true));
  EXPECT_EQ(py::text_of(value("repr(obj.calls)").get()), "[('useDropFrameTimecode', True), ('useDropFrameTimecode', 1)]");
  EXPECT_FALSE(set_setting_bool(value("never").get(), "k", false));
  EXPECT_EQ(py::text_of(value("repr(never.calls)").get()), "[False, 0, '0']");
  EXPECT_FALSE(set_setting_number(value("never").get(), "w", 1920));
  EXPECT_EQ(py::text_of(value("repr(never.calls[3:])").get()), "['1920', 1920]");
  EXPECT_FALSE(PyErr_Occurred());
}

// The key 3 is dropped because it is not a string. Values are shown by repr, and a raising repr
// gives empty text. The sort folds case and is stable: 'A' before 'a' and 'b' before 'B' keep the
// dictionary's order. A non-dict answer or a raising method gives an empty list.
TEST_F(PythonValues, MethodDictPairsSkipsOddKeysShowsReprAndSortsFoldingCase) {
  run("class BadRepr:\n"
      "    def __repr__(self): raise ValueError('no')\n"
      "class Obj:\n"
      "    def Props(self): return {'b': 1, 'A': None, 3: 'x', 'a': 2.5, 'c': BadRepr(), 'B': [1]}\n"
      "    def NotDict(self): return [('a', 1)]\n"
      "    def Raises(self): raise RuntimeError('x')\n"
      "obj = Obj()\n");
  std::vector<SettingEntry> expected = {{"A", "None"}, {"a", "2.5"}, {"b", "1"}, {"B", "[1]"}, {"c", ""}};
  EXPECT_EQ(method_dict_pairs(value("obj").get(), "Props"), expected);
  EXPECT_TRUE(method_dict_pairs(value("obj").get(), "NotDict").empty());
  EXPECT_TRUE(method_dict_pairs(value("obj").get(), "Raises").empty());
  EXPECT_TRUE(call_method_dict(value("obj").get(), "Props").has_value());
  EXPECT_FALSE(call_method_dict(value("obj").get(), "NotDict").has_value());
  EXPECT_FALSE(PyErr_Occurred());
}

// 'w' raises on first and falls back to second's '1920'. 'h' is answered 'junk' by first, which
// ends the read with no value and never asks second, so second.asked stays 1. 'x' raises on both.
// setting_keys accepts a dict subclass and drops the key 5.
TEST_F(PythonValues, SettingReadsAndFallbacks) {
  run("class Sub(dict): pass\n"
      "class Obj:\n"
      "    def __init__(self, answers): self.answers, self.asked = answers, 0\n"
      "    def GetSetting(self, key=None):\n"
      "        self.asked += 1\n"
      "        if key is None: return Sub({'w': 1, 5: 2, 'h': 3})\n"
      "        a = self.answers[key]\n"
      "        if isinstance(a, Exception): raise a\n"
      "        return a\n"
      "    def GetClipProperty(self, key): return {'FPS': 23.976, 'Bad': None}[key]\n"
      "first = Obj({'w': RuntimeError('gone'), 'h': 'junk', 'x': RuntimeError('gone')})\n"
      "second = Obj({'w': '1920', 'h': '1080', 'x': RuntimeError('also')})\n"
      "class NoDict:\n"
      "    def GetSetting(self, key=None): return ['w']\n");
  // The raw pointers stay valid after the temporary Refs go, because globals still hold both
  // objects.
  PyObject* first = value("first").get();
  PyObject* second = value("second").get();
  EXPECT_EQ(get_setting_u32_fallback(first, second, "w"), 1920U);
  EXPECT_EQ(get_setting_u32_fallback(first, second, "h"), std::nullopt);
  EXPECT_EQ(py::text_of(value("str(second.asked)").get()), "1");
  EXPECT_EQ(get_setting_u32_fallback(first, second, "x"), std::nullopt);
  EXPECT_EQ(get_setting_string(second, "w"), "1920");
  EXPECT_EQ(get_setting_string(first, "w"), std::nullopt);
  EXPECT_EQ(setting_keys(first), (std::set<std::string>{"h", "w"}));
  EXPECT_EQ(setting_keys(value("NoDict()").get()), std::nullopt);
  EXPECT_EQ(call_method_str_string(first, "GetClipProperty", "FPS"), "23.976");
  EXPECT_EQ(call_method_str_string(first, "GetClipProperty", "Bad"), std::nullopt);
  EXPECT_EQ(call_method_str_string(first, "GetClipProperty", "Missing"), std::nullopt);
  EXPECT_FALSE(PyErr_Occurred());
}

// The smaller frame becomes the start and the larger plus one the end, so (100, 50) gives {50,
// 101}. Values convert leniently: ('10', 20.4) gives {10, 21}. The end saturates at the int64
// maximum instead of overflowing. A raising start or a None end gives no range.
TEST_F(PythonValues, SourceFrameRangeOrdersAndSaturates) {
  run("class Item:\n"
      "    def __init__(self, s, e): self.s, self.e = s, e\n"
      "    def GetSourceStartFrame(self):\n"
      "        if isinstance(self.s, Exception): raise self.s\n"
      "        return self.s\n"
      "    def GetSourceEndFrame(self): return self.e\n");
  EXPECT_EQ(source_frame_range(value("Item(100, 50)").get()), (SourceFrameRange{50, 101}));
  EXPECT_EQ(source_frame_range(value("Item('10', 20.4)").get()), (SourceFrameRange{10, 21}));
  EXPECT_EQ(source_frame_range(value("Item(0, 2**63 - 1)").get()),
            (SourceFrameRange{0, std::numeric_limits<std::int64_t>::max()}));
  EXPECT_EQ(source_frame_range(value("Item(RuntimeError('x'), 5)").get()), std::nullopt);
  EXPECT_EQ(source_frame_range(value("Item(1, None)").get()), std::nullopt);
  EXPECT_FALSE(PyErr_Occurred());
}

// Messages are the exception's qualified name, then its str. A failing __str__ gives a placeholder
// text.
TEST_F(PythonValues, ExceptionTextIsQualifiedNameAndStr) {
  run("class Outer:\n"
      "    class Inner(Exception): pass\n"
      "class BadStr(Exception):\n"
      "    def __str__(self): raise ValueError('nope')\n"
      "def boom(kind): raise kind('went wrong')\n");
  auto on_none = py::call_method(Py_None, "GetProjectManager");
  ASSERT_FALSE(on_none);
  EXPECT_EQ(on_none.error().message(), "AttributeError: 'NoneType' object has no attribute 'GetProjectManager'");
  auto nested = py::call(value("boom").get(), {value("Outer.Inner")});
  EXPECT_EQ(nested.error().message(), "Outer.Inner: went wrong");
  auto bad_str = py::call(value("boom").get(), {value("BadStr")});
  EXPECT_EQ(bad_str.error().message(), "BadStr: <exception str() failed>");
  // Exceptions that would end an interpreter's main loop are only texts here.
  EXPECT_EQ(py::call(value("boom").get(), {value("SystemExit")}).error().message(), "SystemExit: went wrong");
  EXPECT_EQ(py::call(value("boom").get(), {value("KeyboardInterrupt")}).error().message(),
            "KeyboardInterrupt: went wrong");
  // The failed calls above left no error pending, so taking the error text now finds only the
  // interpreter's "no exception set" error.
  EXPECT_EQ(py::take_error_text(), "SystemError: error return without exception set");
  EXPECT_FALSE(PyErr_Occurred());
}

// nullptr becomes None. The invalid UTF-8 byte in the std::string arrives as U+FFFD. The list and
// dict keep their written order.
TEST_F(PythonValues, TypedArgumentsReachPythonUnchanged) {
  run("def show(*args): return repr(args)\n");
  auto shown_args = py::call(value("show").get(),
                             {nullptr, true, 1, -2, 3U, 2.5, "t", std::string("caf\xff"),
                              py::Arg::list({1, "a"}), py::Arg::dict({{"b", 1}, {"a", false}})});
  ASSERT_TRUE(shown_args);
  EXPECT_EQ(py::text_of(shown_args->get()),
            "(None, True, 1, -2, 3, 2.5, 't', 'caf\xef\xbf\xbd', [1, 'a'], {'b': 1, 'a': False})");
}

// Accepts exactly these words after trimming surrounding whitespace. Mixed forms such as 'Yes',
// 'tRUE' or 'oN' are refused, and so is any number but 1.
TEST(SettingTexts, SettingWords) {
  for (const char* yes : {"1", "on", "On", "ON", "yes", "YES", "true", "True", "TRUE", " yes ", "\ttrue\n"}) {
    EXPECT_TRUE(parse_setting_bool(yes)) << yes;
  }
  for (const char* no : {"Yes", "tRUE", "y", "2", "", "0", "oN", "false"}) EXPECT_FALSE(parse_setting_bool(no)) << no;
}

// The first number is taken after any leading text, as in "FPS: 25", and a leading em space is
// skipped. A fraction counts only when written without spaces. A zero denominator leaves the
// numerator, and "1.2.3" stops at 1.2.
TEST(SettingTexts, FrameRateTexts) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"23.976", 23.976},       {"24000/1001", 24000.0 / 1001}, {"29.97 fps", 29.97}, {"FPS: 25", 25.0},
      {"25/0", 25.0},           {"24000 / 1001", 24000.0},     {"x/24", std::nullopt}, {"   ", std::nullopt},
      {"abc", std::nullopt},    {"-23.976", -23.976},          {"1.2.3", 1.2},        {"df", std::nullopt},
      {"\xe2\x80\x83" "30", 30.0},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_frame_rate_text(text), expected) << text;
  }
  // Each case gives whether the text is a rate at all and, when it is, whether it reads as drop
  // frame.
  const std::tuple<const char*, bool, bool> drop_cases[] = {
      {"29.97 DF", true, true}, {"29.97DF", true, true},   {"59.94 (DF)", true, true}, {"29.97 ndf", true, true},
      {"29.97 DFX", true, false}, {"23.976", true, false}, {"df", false, false},
  };
  for (const auto& [text, is_rate, drop] : drop_cases) {
    auto got = frame_rate_text_is_drop_frame(text);
    ASSERT_EQ(got.has_value(), is_rate) << text;
    if (got) {
      EXPECT_EQ(got->drop_frame, drop) << text;
    }
  }
}

// Tokens split on Unicode whitespace such as the em space too, so text of only spaces gives no
// token.
TEST(SettingTexts, FirstTokenNonempty) {
  EXPECT_EQ(first_token_nonempty(std::string("  A001 clip ")), "A001");
  EXPECT_EQ(first_token_nonempty(std::string(" \xe2\x80\x83 ")), std::nullopt);
  EXPECT_EQ(first_token_nonempty(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace corvane
