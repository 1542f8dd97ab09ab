// Published-property access of the translation walker and applier: texts
// of string properties (wide ones through a character set's code page),
// fonts, assigned actions and the line-by-line update of string lists.
#pragma once
#include <cstdint>
#include <string>

#include "classlib/base/classes.h"

// The published property of that name (ignoring case) among the object's
// properties of every kind but unknown and method (TtrPropInfoList), when
// its kind is in kinds; nullptr otherwise. Every look-up of a property by
// name in the engine goes through it.
classlib::PPropInfo PublishedProp(const classlib::TObject* object, const std::string& name,
                                  classlib::TTypeKinds kinds);

// The object publishes a property of that name whose type kind is in kinds
// and, when className is given, whose type name equals it ignoring case.
bool HasPropOfClass(const classlib::TObject* object, const std::string& name, classlib::TTypeKinds kinds,
                    const char* className = nullptr);

// The text of a string property; a wide string is converted with the code
// page of charset.
std::string ReadPropText(classlib::TObject* object, classlib::PPropInfo prop, uint8_t charset);
// Empty when there is no object or no such property.
std::string ReadPropTextByName(classlib::TObject* object, const std::string& name, uint8_t charset);
// Writes an 8-bit text to a string property (a wide one converted with the
// code page of charset). Nothing happens without an object or property.
void WritePropText(classlib::TObject* object, classlib::PPropInfo prop, const std::string& text, uint8_t charset);
void WritePropTextByName(classlib::TObject* object, const std::string& name, const std::string& text,
                         uint8_t charset);

// The published "Font" of a component and its name and character set
// (empty and 0 when it has none).
classlib::TObject* FontOf(classlib::TObject* object);
std::string FontNameOf(classlib::TObject* object);
int FontCharsetOf(classlib::TObject* object);
// The component publishes a Boolean "ParentFont" that is true.
bool ParentFontOn(classlib::TObject* object);
// The component has an action assigned (a control: its action link
// reports one; others: their published "Action").
bool HasAssignedAction(classlib::TObject* object);

// Replaces the lines of target with those of lines one by one, appends
// further ones and removes surplus ones. A sorted string list is unsorted
// meanwhile; owner (the component that holds target, or nullptr) keeps its
// item index, and a memo's word wrap is off during the update.
void ReplaceListLines(classlib::TStrings* target, classlib::TStrings* lines, classlib::TObject* owner);

// Resolves a dotted path from owner: "Component.Prop", "Component.Sub.Prop"
// or "Component.Coll[i].Prop", where the first part may be the owner's
// class name or name. False when a part does not exist.
bool ResolvePropPath(classlib::TComponent* owner, const std::string& path, classlib::TObject*& object,
                     classlib::PPropInfo& prop);
