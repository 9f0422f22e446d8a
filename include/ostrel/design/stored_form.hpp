// Stored forms: the text in which a component's published properties are
// kept, for a person to read and edit.
//
//   object Console1: TQuaybridge
//     Application = '/usr/bin/python3'
//     Environment = 'A=1'#0'B=2'#0#0
//     TimeOutDelay = 50
//     OnLine = ShowLine
//   end
//
// Texts are quoted with ' (doubled inside); a byte that is not printable
// ASCII is written #N, its decimal code, between the quoted pieces, so any
// byte survives. Enumeration values and handlers appear by name, integers
// in decimal. Every stored property is written; an event only when it has
// a handler.
#pragma once

#include <memory>
#include <string>

#include "ostrel/runtime/component.hpp"
#include "ostrel/runtime/exceptions.hpp"
#include "ostrel/design/typinfo.hpp"

namespace Ostrel {

class EFilerError : public Exception {
public:
    using Exception::Exception;
};
// A form that is damaged or does not fit; the message names the line.
class EReadError : public EFilerError {
public:
    using EFilerError::EFilerError;
};
// A component that cannot be stored, such as one with a handler that has
// no name.
class EWriteError : public EFilerError {
public:
    using EFilerError::EFilerError;
};

std::string WriteComponentText(const TComponent& Component);

// Reads a form into Component, binding handler names through Binder. On
// any failure Component is left as it was.
void ReadComponentText(const std::string& Text, TComponent& Component, const TMethodBinder& Binder);

// Creates a component of the registered class that the form names and
// reads the form into it.
std::unique_ptr<TComponent> CreateComponentFromText(const std::string& Text, const TMethodBinder& Binder,
                                                    TComponent* Owner = nullptr);

// A text in the form's notation, and back; TextFromValue throws
// EPropertyError when Value is not one well-formed quoted text.
std::string QuoteText(const std::string& Text);
std::string TextFromValue(const std::string& Value);

}  // namespace Ostrel
