// The message catalogue: every numbered text of the library, sorted by number.
#include "frame/catalogue.h"

#include <algorithm>
#include <iterator>

namespace {

// Turns a message number into its text by binary search over a constant table compiled into the
// program. Each entry pairs a number with a string literal, and catalogLookup is the way in from
// outside. The search is only right on ascending numbers, so a constexpr check walks the table
// during compilation and a static_assert stops the build if the order is broken. Nothing here is
// written at run time, so a lookup needs no setup beforehand. Texts are handed out as stored:
// markers such as %s1 or %n2 are still in them, and filling them in is left to the caller.
struct CatalogEntry {
  // The search key. Numbers must rise strictly from entry to entry, but gaps are fine: 2102 is
  // followed directly by 2105.
  uint32_t number;
  // Points to a string literal, so it lives as long as the program and is never freed. No entry
  // holds null, which lets catalogLookup use null for "no such number". A blank text is a real
  // entry: 22402 holds a single space.
  const char* text;
};

// Sorted by number; the numbers are never renumbered, since callers and files rely on them.
// clang-format off
constexpr CatalogEntry kCatalog[] = {
    {2100, "You can only logon to this database once."},
    {2101, "Connection cancelled."},
    {2102, "Unable to find a compatible type."},
    {2105, "Unable to load dynamic link library: '%s1'"},
    {2106, "Connection string must contain a DSN=<driver_name>: '%s1'"},
    {2108, "Transaction processing is not supported for this database driver."},
    {3501, "Your format mask is too long, the limit is 79 characters."},
    {3502, "The E format character must be followed by a sign character; + or -.  For Example, '0.00E+00'."},
    {3503, "The E format character must be followed by one or more digits to display the exponent.  For Example, '0.00E+00'."},
    {3504, "The quoted string in your format mask is missing the second quotation mark."},
    {3505, "The scale command must be followed by '*' for multiply or by '/' for divide.  For Example, '[S*1000]'."},
    {3506, "The scale operator must be followed by a number that is a power of ten; 10, 100, 1000, etc.  For Example, '[S*1000]'."},
    {3507, "A command in your format mask is missing the ']' end command character.  For Example, '[S*1000]'."},
    {3508, "Partial values cannot be formatted or converted."},
    {3509, "You attempted to format or convert a date value that is not a valid date."},
    {3510, "Overflow resulted when converting a value to single precision floating point."},
    {3511, "Overflow resulted when converting a value to short integer."},
    {3512, "Overflow resulted when converting a value to decimal format."},
    {3513, "The value being converted has an exponent that is too large."},
    {3514, "Overflow resulted when converting a value to long integer."},
    {3515, "The date contains an invalid year."},
    {3516, "The date contains an invalid month."},
    {3517, "The date contains an invalid day."},
    {3518, "The date contains an invalid hour."},
    {3519, "The date contains an invalid minute."},
    {3520, "The date contains an invalid second."},
    {3521, "The date contains invalid fractional seconds."},
    {3522, "This character cannot appear in a date format string: '%s1'"},
    {3523, "This character cannot appear in a number format string: '%s1'"},
    {3524, "This character cannot appear in a general format string: '%s1'"},
    {3525, "This string cannot be converted to a number: '%s1'"},
    {3526, "Could not convert to a date value: '%s1'"},
    {3527, "Overflow resulted when converting a value to double precision floating point."},
    {3528, "Invalid decimal (BCD) digit in nibble '%n1'."},
    {3529, "Invalid decimal (BCD) sign."},
    {3530, "The number '%s1' cannot be converted to a date."},
    {4500, "Missing keyword: '%s1'"},
    {4501, "Unexpected text at end of SQL query: '%s1'"},
    {4502, "Empty SQL clause found."},
    {4503, "Missing matching */ in comment."},
    {4504, "Improper select list in SELECT statement: '%s1'"},
    {4505, "You did not give a SQL statement to execute."},
    {4506, "Cannot update or delete record, no primary key available."},
    {4507, "Operation aborted!"},
    {4508, "Duplicate table names not allowed in FROM clause: '%s1'"},
    {4510, "Unable to reread this record.  It has been modified or deleted by another user, or it was altered when the database applied default values."},
    {4511, "Unable to insert record into database."},
    {4512, "The value provided for a ? parameter is not in the proper format"},
    {4513, "The number of parameters supplied does not match the number of parameter markers in the statement."},
    {4514, "The declared parameter names don't match the statement parameters."},
    {4515, "You cannot delete the current record from a query containing a join."},
    {4516, "You cannot insert a record into a query containing a join."},
    {4517, "You cannot add another break to this field: '%s1'"},
    {4518, "You cannot read backwards without a logfile."},
    {4519, "Unable to build select list."},
    {4520, "You cannot modify a read-only query."},
    {4522, "Field number supplied ('%n1') is too large."},
    {4523, "Case-insensitive search requested on a non-character column."},
    {4524, "This statement hasn't been executed.  Execution required for this operation."},
    {4525, "Invalid ODBC handle--internal error."},
    {4526, "A table or table alias name exceeds '%n1' characters."},
    {4527, "The parameter number supplied '%n1' is too large."},
    {4528, "At least one parameter has not been supplied a value."},
    {4529, "Fixing bind and set is not allowed for multiple value parameters."},
    {4530, "EOF. Returned when there is no row to return."},
    {4531, "The value of a field is longer than the maximum length that can be stored in the database or generation of a SQL statement has run out of space (> 65000 bytes)."},
    {4532, "Fetching no longer allowed on this statement, probably due to a previous update or delete.  Enabling logging will probably fix the error."},
    {4533, "Parameter '%n1' hasn't been given a data type."},
    {4534, "Attempt to change the data type of parameter '%n1'"},
    {4535, "%s1"},
    {4536, "%s1"},
    {4537, "Inserting row '%n1' is illegal with current row ('%n2')."},
    {4538, "Attempt to insert '%n1' characters into a column that allows '%n2' characters."},
    {4539, "'%s1' is invalid in a select statement."},
    {4540, "Database does not support an uppercase function."},
    {4541, "Internal error 00 -- contact VANTORA Technical Support."},
    {4542, "Parameter input was canceled--statement was not executed."},
    {4543, "Internal error 01 -- contact VANTORA Technical Support."},
    {4545, "You may not modify this column because we were unable to determine the table for this column."},
    {4546, "The column's ('%s1') precision of '%n2' exceeds the limit of '%n3'."},
    {4547, "The parameter '%s1' does not appear in the SQL statement."},
    {21300, "Warning"},
    {21301, "File &Name"},
    {21302, "Files"},
    {21303, "Directory"},
    {21304, "Directories"},
    {21305, "%s List"},
    {21310, "dBASEFile"},
    {21311, "TextFile"},
    {21312, "ExcelFile"},
    {21313, "ParadoxFile"},
    {21314, "EEDataMgr"},
    {21315, "SQLServer"},
    {21316, "Oracle"},
    {21317, "DB2"},
    {21318, "NetwareSQL"},
    {21319, "Btrieve"},
    {21320, "Ingres"},
    {21321, "XDB"},
    {21322, "AS/400"},
    {21323, "SQLBase"},
    {21324, "Informix"},
    {21325, "Progress"},
    {21326, "Tandem"},
    {21327, "DatabaseManager"},
    {21328, "Owner"},
    {22400, "More data was supplied '%s1' than was required by the format '%s2'"},
    {22401, "janfebmaraprmayjunjulaugsepoctnovdec"},
    {22402, " "},
    {22403, "january,february,march,april,may,june,july,august,september,october,november,december"},
    {22404, " "},
    {22405, "sunmontuewedthufrisat"},
    {22406, " "},
    {22407, "sunday,monday,tuesday,wednesday,thursday,friday,saturday"},
    {22408, " "},
    {22409, "ymdhis"},
    {22410, "4"},
    {22411, "Meiji,Taishyo,Shyouwa,Heisei"},
    {22412, "1868-09-08,1912-07-31,1926-12-26,1989-01-08"},
    {22415, "3"},
    {22416, "3"},
    {23100, "VIDA01"},
    {23101, "5.0.4"},
    {23102, "4PARAMETER.CLEAR"},
    {23103, "4PARAMETER.ITEM"},
    {23104, "OK"},
    {23105, "Cancel"},
    {23106, "Query Parameters"},
    {23107, "RLX Help"},
    {23108, "RODIV.ORU"},
    {23109, "RLX"},
    {23110, "Enter value for "},
};
// clang-format on

constexpr bool sortedByNumber() {
  // Starts at 1 because each step looks back at the entry before it. The bound comes from the
  // array itself, so added entries are checked without touching this loop.
  for (size_t i = 1; i < std::size(kCatalog); ++i) {
    // The test is >= and not >, so a repeated number fails as well as a falling one. With two
    // entries numbered 2105, the search would stop at the first and the second could never be
    // found.
    if (kCatalog[i - 1].number >= kCatalog[i].number) return false;
  }
  // Comparing neighbours is enough: if each number is below the next, the whole table is in order.
  return true;
}
// Evaluated by the compiler, so the check costs nothing at run time. A new entry has to go in at
// its sorted place: 4509 would fit between 4508 and 4510, while adding it after 23110 would not
// compile.
static_assert(sortedByNumber(), "catalogue must stay sorted by number");

}  // namespace

// Returns the text stored under the number, or null when the table has no such entry, so callers
// must be ready for null. The pointer refers to the shared literal: it stays valid for the whole
// run and must be neither changed nor freed.
const char* catalogLookup(uint32_t number) {
  // One past the last entry. It serves both as the search limit and as the "nothing found" result,
  // and must not be dereferenced.
  const auto* end = std::end(kCatalog);
  // Finds the first entry whose number is not below the wanted one, which need not be an exact
  // match: 2103 lands on the entry for 2105. The comparison takes the entry first and the plain
  // number second, the order lower_bound calls it in, so no dummy entry has to be built for the
  // search.
  const auto* found = std::lower_bound(
      std::begin(kCatalog), end, number,
      [](const CatalogEntry& entry, uint32_t wanted) { return entry.number < wanted; });
  // The test against end must come first: 23111 is above every entry, so found equals end and
  // reading its number would run past the array. The equality test then turns away near misses:
  // 4509 lands on 4510 and gives null, as does 0, which lands on 2100.
  return found != end && found->number == number ? found->text : nullptr;
}
