#pragma once

// Every class of the module refuses an object Python made with __new__ and
// never built (no __init__): pybind11 would hand such an object's methods,
// properties and the functions it is passed to memory that holds no C++
// object. Each of them raises TypeError instead, "<Class> is not
// initialised: <how to get one>". A class takes part by a BuiltOnly entry,
// seen before its bindings and every use of the class as an argument.

#include <ClassificationResult.h>
#include <PCBOfflineDataRef.h>
#include <PCBProductNumberClassifier.h>

#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>
#include <typeinfo>

template <typename T>
struct BuiltOnly : std::false_type {};

#define PCB_BUILT_ONLY(Type, howText)                          \
    template <>                                                \
    struct BuiltOnly<Type> : std::true_type {                  \
        static constexpr const char* how = howText;            \
    }

// Raises TypeError when `object` is an object of the bound class `type` that
// was never built.
inline void refuseUnbuilt(pybind11::handle object, const std::type_info& type, const char* how)
{
    const pybind11::detail::type_info* bound = pybind11::detail::get_type_info(type);
    if (!bound || !PyObject_TypeCheck(object.ptr(), bound->type))
        return;
    // A built object has its value; one returned by reference has no holder of its own.
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(object.ptr());
    if (instance->get_value_and_holder(bound).value_ptr())
        return;
    const pybind11::handle pythonType(reinterpret_cast<PyObject*>(bound->type));
    throw pybind11::type_error(pythonType.attr("__name__").cast<std::string>() + " is not initialised: " + how);
}

namespace pybind11::detail {

template <typename T>
class type_caster<T, std::enable_if_t<BuiltOnly<T>::value>> : public type_caster_base<T> {
public:
    bool load(handle source, bool convert)
    {
        refuseUnbuilt(source, typeid(T), BuiltOnly<T>::how);
        return type_caster_base<T>::load(source, convert);
    }
};

} // namespace pybind11::detail

PCB_BUILT_ONLY(PCBOfflineDataRef, "create it with ReferenceData() or load_reference(path)");
PCB_BUILT_ONLY(ClassificationResult::Status, "use one of its values, such as Status.CLASSIFIED");
PCB_BUILT_ONLY(ImageMetadata, "Result.metadata gives one");
PCB_BUILT_ONLY(VerdictScore, "verdict(result).scores gives them");
PCB_BUILT_ONLY(CandidateVerdictScores, "verdict(result).scores gives them");
PCB_BUILT_ONLY(ClassificationVerdict, "verdict(result) gives one");
PCB_BUILT_ONLY(SecondLookFacts, "PassFacts.second_look gives one");
