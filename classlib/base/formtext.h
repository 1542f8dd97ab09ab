// The text form of component streams and converters both ways.
//
//   object MainForm: TMainForm
//     Caption = 'Tonwick'
//     Font.Name = 'Tahoma'
//     Items.Strings = (
//       'one'
//       'two')
//     Anchors = [akLeft, akTop]
//     OnClick = FormClick
//     Data = {0A0B0C}
//     Columns = <
//       item
//         Width = 10
//       end>
//     object Button1: TButton
//     end
//   end
//
// Strings are quoted with ' (doubled inside) and #nnn for other characters;
// floats carry a suffix for single (s), currency (c) and date (d) values.
// "inherited" and "inline" replace "object" for flagged entries, and
// "[n]" after the class name gives a child position.
#pragma once
#include <string>

#include "classlib/base/streams.h"

namespace classlib {

// Binary ("TPF0" ...) from input's position to text. EReadError on a
// malformed stream.
void ObjectBinaryToText(TStream* input, TStream* output);
// Text to binary. EParserError (an EConvertError) with the line number on
// malformed text.
void ObjectTextToBinary(TStream* input, TStream* output);

class EParserError : public EConvertError {
 public:
  using EConvertError::EConvertError;
  const char* ClassName() const override { return "EParserError"; }
};

}  // namespace classlib
