#pragma once
// Type descriptors: a chain from the outermost derivation (pointer, array,
// function) down to a basic type or a struct, union or enumeration, each
// descriptor with the target's memory space (location) and range.

// Kinds of a descriptor.
enum type_kind {
  BASIC_TYPE = 0,
  SUE_TYPE = 1,  // struct, union or enumeration, through its tag
  POINTER_TYPE = 2,
  ARRAY_TYPE = 3,
  FUNCTION_TYPE = 4,
};

// Memory space of an object or of a pointer's target.
enum type_location { NO_LOC = 0, RAM_LOC = 100, ROM_LOC = 101 };
// Range of a program-memory address: far 24-bit, near 16-bit.
enum type_range { NO_RANGE = 0, FAR_RANGE = 100, NEAR_RANGE = 101 };

// Bases of a basic descriptor.
enum basic_base {
  BT_VOID = 1,
  BT_CHAR = 2,
  BT_INT = 3,
  BT_FLOAT = 4,   // float, double and long double alike
  BT_DOUBLE = 5,  // accepted as scalar and four bytes wide; no declaration makes it
};

// Tag kinds.
enum tag_kind { STRUCT_TAG = 0, UNION_TAG = 1, ENUM_TAG = 2 };

struct type_t;
struct tag_definition;

// A tag of a tag scope (made by sym_declare_tag).
struct tag_record {
  char* name;
  int kind;             // tag_kind
  tag_definition* type; // null while the tag is only declared
};

// One member of a struct or union definition.
struct su_member {
  char* name;  // null for an unnamed member
  type_t* type;
  long offset;  // bytes
  int is_bitfield;
  int bit_offset;
  int bit_width;
  su_member* next;
};

// The definition of a tag (made by the translator).
struct tag_definition {
  int type;   // tag_kind
  long size;  // bytes
  struct {
    struct {
      type_t* parent;  // SUE_TYPE descriptor of the aggregate this one extends, or null
    } su;
  } data;
  type_t* enum_type;    // underlying integer type of an enumeration
  su_member* members;   // first member of a struct or union
};

// One parameter of a function type.
struct type_param {
  type_t* type;
  int sclass;
  type_param* next;
};

struct type_t {
  int type;      // type_kind
  int location;  // type_location
  int range;     // type_range
  unsigned is_const : 1;
  unsigned is_volatile : 1;
  struct {
    struct {
      int base;  // basic_base
      unsigned is_signed : 1;
      unsigned is_short : 1;
      unsigned is_long : 1;  // int with short and long is the 24-bit short long
      int is_bitfield;
      int bit_offset;
      int bit_width;
    } basic;
    struct {
      tag_record* tag;
    } sue;
    struct {
      int count;  // elements; 0 when not given
    } array;
    struct {
      type_param* params;
      unsigned is_prototype : 1;
      unsigned is_ellipsis : 1;
    } function;
  } data;
  type_t* next;  // pointed-to, element or return type; null for basic and SUE_TYPE
};

type_t* type_create();
type_t* type_copy(const type_t* t);
void type_free(type_t* t);
type_t* type_reference(type_t* t);
type_t* type_function_return_type(const type_t* ftype);
int is_type_scalar(const type_t* t);
// Whether an object of the type is volatile or holds a volatile part: a
// member of a structure or union, an element of an array, at any depth
// (bounded, so that a broken tag chain cannot loop). Both compiler programs
// ask it of objects whose bytes their code may step over or copy.
bool type_holds_volatile(const type_t* t);
su_member* type_lookup_su_member(const tag_definition* definition, const char* name);
int are_types_compatible(const type_t* a, const type_t* b, int check_qualifiers);
