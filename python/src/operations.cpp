// The operations as Bitmap methods, named and ranged as the tool's
// catalogue has them: arguments are checked against the catalogue's ranges
// and run through its calls, so a method does what the same command line
// does. O(1) here per call; the work is the library's.
#include "operations.h"

#include <cmath>

#include "arguments.h"
#include "cleanup.h"
#include "errors.h"
#include "measures.h"

namespace qxpy {
namespace {

using qxtool::ArgKind;
using qxtool::ArgSpec;
using qxtool::StepSpec;

// Called while the methods are being bound, so a name missing from the catalogue stops the import
// instead of failing at a first call. Callers keep the address of the returned entry in their
// lambdas, so the entry must live as long as the module.
const StepSpec &specOf(const char *name) {
    const StepSpec *spec = qxtool::findStep(name);
    if (spec == nullptr) throw std::logic_error(std::string("no catalogue entry ") + name);
    return *spec;
}

// Runs the catalogue's call for `step` on the bitmap and raises what it came to.
void runStep(Bitmap &b, qxtool::Step &step, py::object progress, const std::string &what) {
    const StepSpec &spec = *step.spec;
    // Tested per call, not when binding: a method exists, with its documentation, even where its
    // operation is absent, and raises when used.
    if (!qxtool::available(spec)) raiseBadParameter(what + ": not available in this build");
    CallProgress p(std::move(progress));
    // Captures by reference, which holds because both runners return the call's result code, so
    // the work is over before step leaves scope. The report is filled and dropped.
    auto work = [&] {
        qxtool::StepReport report;
        return spec.run(qxtool::operations(), b.desc(), step, report);
    };
    // Noise draws from the library's per-thread seed: a thread of its own
    // gives every call the same noise, as every run of the tool gets.
    const int rc = std::string(spec.name) == "noise" ? runOnFreshThread(b, p, work) : runOn(b, p, work);
    p.finish(what, rc);
}

// names holds the Python names in catalogue order, arguments first and then options, with k
// running through both. For threshold, names[0] is "low" for the argument and names[1] is "high"
// for the option. The list must be long enough for the entry; def0 passes an empty one, so its
// entries may have neither numeric arguments nor options.
std::string docFor(const StepSpec &spec, const std::vector<const char *> &names, const char *extra = "") {
    std::string doc = sentence(spec.summary) + "\n";
    size_t k = 0;
    for (const ArgSpec &a : spec.args) {
        // An argument of another kind, such as a table, gets no line here but still uses up a
        // name, hence the k step outside the test.
        if (a.kind == ArgKind::Number || a.kind == ArgKind::NumberOrName) doc += argumentLine(names[k], a, a.choices);
        ++k;
    }
    for (const qxtool::OptionSpec &o : spec.options) doc += argumentLine(names[k++], o.arg, o.arg.choices);
    if (spec.details != nullptr) doc += "\n\n" + std::string(spec.details);
    return doc + extra + kChanges;
}

// Options start at their catalogue defaults, one slot each in catalogue order. That lets callers
// overwrite options[0] by index, and an option a method doesn't expose still has a value. The
// positional values are left for the caller to set.
qxtool::Step stepFor(const StepSpec &spec) {
    qxtool::Step step;
    step.spec = &spec;
    for (const qxtool::OptionSpec &o : spec.options) step.options.push_back(o.defaultValue);
    return step;
}

// Operations without arguments, with one, and with one and an option.
void def0(py::class_<Bitmap> &cls, const char *pyName, const char *cliName) {
    const StepSpec *spec = &specOf(cliName);
    const std::string name = pyName;
    cls.def(pyName, [spec, name](Bitmap &b, py::object progress) {
            qxtool::Step step = stepFor(*spec);
            runStep(b, step, std::move(progress), name + "()");
            return self(b);
        }, py::kw_only(), py::arg("progress") = py::none(), keep(docFor(*spec, {})));
}

// pyName is the method and cliName the catalogue key; they differ where Python forbids a hyphen,
// as in histo_contrast and "histo-contrast". The entry must have at least one argument, since
// args[0] is read unchecked.
void def1(py::class_<Bitmap> &cls, const char *pyName, const char *cliName, const char *argName) {
    const StepSpec *spec = &specOf(cliName);
    const std::string name = pyName, arg = argName;
    cls.def(pyName, [spec, name, arg](Bitmap &b, py::object value, py::object progress) {
            // Built before any conversion because the description of the call opens the error
            // messages, those of numberArgument included.
            const std::string what = describeCall(name, {{arg.c_str(), value}});
            qxtool::Step step = stepFor(*spec);
            step.values = {numberArgument(spec->args[0], arg.c_str(), value, what, spec->args[0].choices)};
            runStep(b, step, std::move(progress), what);
            return self(b);
        }, py::arg(argName), py::kw_only(), py::arg("progress") = py::none(), keep(docFor(*spec, {argName})));
}

// As def1, plus the entry's first option. optDefault is what Python callers get when they omit it:
// the value always passes through numberArgument into options[0], replacing the catalogue default
// set by stepFor. So threshold(100) runs with values {100} and options[0] 255.
void def1opt(py::class_<Bitmap> &cls, const char *pyName, const char *cliName, const char *argName,
             const char *optName, py::object optDefault) {
    const StepSpec *spec = &specOf(cliName);
    const std::string name = pyName, arg = argName, opt = optName;
    cls.def(pyName, [spec, name, arg, opt](Bitmap &b, py::object value, py::object option, py::object progress) {
            const std::string what = describeCall(name, {{arg.c_str(), value}, {opt.c_str(), option}});
            qxtool::Step step = stepFor(*spec);
            step.values = {numberArgument(spec->args[0], arg.c_str(), value, what, spec->args[0].choices)};
            const ArgSpec &o = spec->options[0].arg;
            step.options[0] = numberArgument(o, opt.c_str(), option, what, o.choices);
            runStep(b, step, std::move(progress), what);
            return self(b);
        }, py::arg(argName), py::arg(optName) = optDefault, py::kw_only(), py::arg("progress") = py::none(),
        keep(docFor(*spec, {argName, optName})));
}

// An integer square matrix of side 1 to 99, row by row.
std::vector<int64_t> squareWeights(const py::object &value, const std::string &what, const char *pyName,
                                   int64_t low, int64_t high, bool &flat) {
    // ensure gives an empty handle, not an exception, for something that can't become an array, so
    // the test below covers that too. The number of dimensions is tested before shape(1) is read.
    py::array a = py::array::ensure(value);
    if (!a || a.ndim() != 2 || a.shape(0) != a.shape(1) || a.shape(0) < 1 || a.shape(0) > 99) {
        raiseBadParameter(what + ": " + pyName + " is a name, an index or a square array of side 1 to 99");
    }
    const char kind = a.dtype().kind();
    // Tells the caller that the entries are True and False, which filter ignores and morph maps to
    // its own codes.
    flat = kind == 'b';
    // Must come before the cast below: forcecast would quietly turn a weight of 0.5 into 0.
    if (kind != 'b' && kind != 'i' && kind != 'u') throw py::type_error(what + ": give an integer " + pyName + " array");
    // c_style makes the data contiguous and row by row, so the plain pointer range below is right
    // even for a transposed or sliced array.
    py::array_t<int64_t, py::array::c_style | py::array::forcecast> w(a);
    std::vector<int64_t> out(w.data(), w.data() + w.size());
    // Booleans are 0 or 1 after the cast and need no range check.
    if (!flat) {
        for (int64_t v : out) {
            if (v < low || v > high) {
                raiseBadParameter(what + ": " + pyName + " entry " + std::to_string(v) + " is outside " +
                                  std::to_string(low) + " to " + std::to_string(high));
            }
        }
    }
    return out;
}

// None stands for "not given" and yields the fallback, which is not checked against the range.
// Both bounds are allowed values.
int64_t optionalInteger(const py::object &v, int64_t fallback, int64_t low, int64_t high, const char *name,
                        const std::string &what) {
    if (v.is_none()) return fallback;
    if (!py::isinstance<py::int_>(v)) throw py::type_error(what + ": " + name + " is a whole number");
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    // The overflow flag needs its own test: for an integer beyond 64 bits the conversion returns
    // -1, which lies inside ranges such as -1000000 to 1000000.
    if (overflow || n < low || n > high) {
        raiseBadParameter(what + ": " + name + " is " + std::to_string(low) + " to " + std::to_string(high));
    }
    return n;
}

// filter and morph: a predefined entry by name or index, or an array.
int64_t predefined(const ArgSpec &a, const py::object &value, const std::string &what, const char *pyName,
                   const std::vector<qxtool::Choice> &names, bool &isArray) {
    // Whatever is neither a string nor a Python int is taken for an array, so nested lists work. A
    // float such as 2.5 also goes that way and is refused by squareWeights for not having two
    // dimensions.
    isArray = !py::isinstance<py::str>(value) && !py::isinstance<py::int_>(value);
    // The 0 merely fills the argument's slot; the array itself travels in step.record.
    if (isArray) return 0;
    return numberArgument(a, pyName, value, what, names);
}

void defFilter(py::class_<Bitmap> &cls) {
    const StepSpec *spec = &specOf("filter");
    std::string doc = sentence(spec->summary) +
                      "\n\nkernel: a predefined kernel by name (" + namesText(qxtool::kernelNames()) +
                      ") or index 0 to 32, or a square integer array of weights (side 1 to 99, each within "
                      "+-1000000) with divisor (nonzero, default 1) and bias (default 0).\n\n" + spec->details;
    cls.def("filter", [spec](Bitmap &b, py::object kernel, py::object divisor, py::object bias, py::object progress) {
            const std::string what = describeCall("filter", {{"kernel", kernel}, {"divisor", divisor}, {"bias", bias}});
            qxtool::Step step = stepFor(*spec);
            bool isArray = false;
            step.values = {predefined(spec->args[0], kernel, what, "kernel", qxtool::kernelNames(), isArray)};
            if (isArray) {
                bool flat = false;
                const std::vector<int64_t> w = squareWeights(kernel, what, "kernel", -1000000, 1000000, flat);
                const int64_t d = optionalInteger(divisor, 1, -1000000, 1000000, "divisor", what);
                // The range above includes 0, so it is refused separately.
                if (d == 0) raiseBadParameter(what + ": the divisor must not be 0");
                const int64_t bi = optionalInteger(bias, 0, -1000000, 1000000, "bias", what);
                // The largest magnitude a weighted sum of 8-bit samples can reach must fit 32
                // bits. Nine weights of 1000000 reach 2295000000, above 2147483647, and are
                // refused; eight of them reach 2040000000 and pass. The sum itself is 64-bit: 99 x
                // 99 weights at the limit come to about 2.5e12.
                int64_t reach = 0;
                for (int64_t v : w) reach += (v < 0 ? -v : v) * 255;
                if (reach > INT32_MAX) raiseBadParameter(what + ": the weights are so large that sums overflow");
                // squareWeights returned a square, so the root of the count is the side: 25
                // weights give 5. Rounding keeps an inexact root from being cut to the number
                // below.
                const auto n = static_cast<int32_t>(std::llround(std::sqrt(static_cast<double>(w.size()))));
                // Record layout: divisor, bias, side, then the weights row by row, so a 3 x 3
                // kernel makes 12 entries. The range checks above make the narrowing casts
                // lossless.
                step.record = {static_cast<int32_t>(d), static_cast<int32_t>(bi), n};
                for (int64_t v : w) step.record.push_back(static_cast<int32_t>(v));
            } else if (!divisor.is_none() || !bias.is_none()) {
                // Refused rather than ignored, so a caller doesn't believe a divisor or bias took
                // effect on a predefined kernel. This is also why both default to None and not to
                // 1 and 0.
                raiseBadParameter(what + ": divisor and bias go with a kernel array, not a predefined kernel");
            }
            runStep(b, step, std::move(progress), what);
            return self(b);
        }, py::arg("kernel"), py::arg("divisor") = py::none(), py::arg("bias") = py::none(), py::kw_only(),
        py::arg("progress") = py::none(), keep(doc + kChanges));
}

void defMorph(py::class_<Bitmap> &cls) {
    const StepSpec *spec = &specOf("morph");
    std::string doc = sentence(spec->summary) +
                      "\n\nelement: a predefined element by name (" + namesText(qxtool::elementNames()) +
                      ") or index 0 to 7, or a square array (side 1 to 99): bool for a flat element "
                      "(True inside), or integers, an offset from -255 to 255 added to the sample, 256 "
                      "outside the element. maximum: True (default) for the maximum, False for the minimum "
                      "(arrays only).\n\n" + spec->details;
    cls.def("morph", [spec](Bitmap &b, py::object element, py::object maximum, py::object progress) {
            const std::string what = describeCall("morph", {{"element", element}, {"maximum", maximum}});
            qxtool::Step step = stepFor(*spec);
            bool isArray = false;
            step.values = {predefined(spec->args[0], element, what, "element", qxtool::elementNames(), isArray)};
            if (isArray) {
                bool flat = false;
                // The upper bound is 256, one past the largest offset, because 256 marks a
                // position outside the element.
                const std::vector<int64_t> e = squareWeights(element, what, "element", -255, 256, flat);
                const auto n = static_cast<int32_t>(std::llround(std::sqrt(static_cast<double>(e.size()))));
                // Record layout: 1 for maximum or 0 for minimum, the side, then the entries.
                // Unlike filter's record, the side comes second. None counts as maximum; anything
                // else goes by its Python truth value.
                step.record = {maximum.is_none() || py::bool_(maximum) ? 1 : 0, n};
                // The same pattern means different things by type. Boolean True becomes offset 0
                // and False becomes 256, outside; an integer 0 is kept as offset 0 and so lies
                // inside the element.
                for (int64_t v : e) step.record.push_back(flat ? (v ? 0 : 256) : static_cast<int32_t>(v));
            } else if (!maximum.is_none()) {
                raiseBadParameter(what + ": maximum goes with an element array; predefined elements say it in their name");
            }
            runStep(b, step, std::move(progress), what);
            return self(b);
        }, py::arg("element"), py::arg("maximum") = py::none(), py::kw_only(), py::arg("progress") = py::none(),
        keep(doc + kChanges));
}

void defRemap(py::class_<Bitmap> &cls) {
    const StepSpec *spec = &specOf("remap");
    const ArgSpec &channel = spec->options[0].arg;
    std::string doc = sentence(spec->summary) +
                      "\n\ntable: 256 values from 0 to 255 (value v becomes table[v])." +
                      argumentLine("channel", channel, channel.choices);
    cls.def("remap", [spec](Bitmap &b, py::object table, py::object ch, py::object progress) {
            const std::string what = describeCall("remap", {{"table", table}, {"channel", ch}});
            qxtool::Step step = stepFor(*spec);
            py::array a = py::array::ensure(table);
            if (!a || a.ndim() != 1 || a.shape(0) != 256) raiseBadParameter(what + ": the table holds 256 values");
            const char kind = a.dtype().kind();
            // Booleans are refused here, unlike in squareWeights, as are floats, which the cast
            // below would truncate.
            if (kind != 'i' && kind != 'u') throw py::type_error(what + ": give an integer table");
            py::array_t<int64_t, py::array::c_style | py::array::forcecast> t(a);
            for (py::ssize_t i = 0; i < 256; ++i) {
                // Checked while still 64-bit: narrowed first, 256 would become 0 and pass
                // unnoticed.
                if (t.at(i) < 0 || t.at(i) > 255) {
                    raiseBadParameter(what + ": entry " + std::to_string(i) + " is " + std::to_string(t.at(i)) +
                                      ", not 0 to 255");
                }
                step.table.push_back(static_cast<uint8_t>(t.at(i)));
            }
            // Fills the slot of the table argument; the 256 values travel in step.table.
            step.values = {0};
            step.options[0] = numberArgument(spec->options[0].arg, "channel", ch, what, spec->options[0].arg.choices);
            runStep(b, step, std::move(progress), what);
            return self(b);
        }, py::arg("table"), py::arg("channel") = "all", py::kw_only(), py::arg("progress") = py::none(),
        keep(doc + kChanges));
}

}  // namespace

// The second string must match a catalogue entry exactly, or specOf throws during import. The def
// helper has to suit the entry as well: def1 reads its first argument and def1opt its first option
// too.
void bindOperations(py::module_ &m, py::class_<Bitmap> &cls) {
    def0(cls, "invert", "invert");
    def1(cls, "brightness", "brightness", "change");
    def1(cls, "contrast", "contrast", "change");
    def1(cls, "posterize", "posterize", "levels");
    def1opt(cls, "threshold", "threshold", "low", "high", py::int_(255));
    def1(cls, "gamma", "gamma", "gamma");
    def1(cls, "hue", "hue", "angle");
    def1(cls, "saturation", "saturation", "change");
    def1opt(cls, "noise", "noise", "range", "channel", py::str("all"));
    defRemap(cls);
    def0(cls, "equalize", "equalize");
    def0(cls, "stretch", "stretch");
    def1(cls, "histo_contrast", "histo-contrast", "change");
    defFilter(cls);
    def1(cls, "sharpen", "sharpen", "sharpness");
    def1opt(cls, "emboss", "emboss", "direction", "depth", py::int_(500));
    def1(cls, "average", "average", "size");
    def1(cls, "median", "median", "size");
    def1(cls, "mosaic", "mosaic", "size");
    def0(cls, "despeckle", "despeckle");
    defMorph(cls);
    bindMeasures(m, cls);
    bindCleanup(m, cls);
}

}  // namespace qxpy
