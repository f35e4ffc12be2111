// Names shown for record types, positions, impression types and the common fields.
#include <utility>

#include "arcvane/nist.hpp"

namespace arcvane::nist {

namespace {

struct Named {
    int code;
    const char *name;
};

template <size_t N> std::string lookup(const Named (&table)[N], int code)
{
    for (const Named &n : table)
        if (n.code == code)
            return n.name;
    return {};
}

constexpr Named kRecordTypes[] = {
    {1, "Transaction information"},
    {2, "User-defined descriptive text"},
    {3, "Low-resolution grayscale fingerprint"},
    {4, "High-resolution grayscale fingerprint"},
    {5, "Low-resolution binary fingerprint"},
    {6, "High-resolution binary fingerprint"},
    {7, "User-defined image"},
    {8, "Signature image"},
    {9, "Minutiae data"},
    {10, "Face, other body part or SMT image"},
    {11, "Voice record"},
    {12, "Dental and oral record"},
    {13, "Variable-resolution latent friction ridge image"},
    {14, "Variable-resolution fingerprint"},
    {15, "Variable-resolution palmprint"},
    {16, "User-defined variable-resolution testing image"},
    {17, "Iris image"},
    {18, "DNA data"},
    {19, "Variable-resolution plantar image"},
    {20, "Source representation"},
    {21, "Associated context"},
    {22, "Non-photographic imagery"},
    {98, "Information assurance"},
    {99, "CBEFF biometric data"},
};

constexpr Named kPositions[] = {
    {0, "Unknown finger"},          {1, "Right thumb"},
    {2, "Right index finger"},      {3, "Right middle finger"},
    {4, "Right ring finger"},       {5, "Right little finger"},
    {6, "Left thumb"},              {7, "Left index finger"},
    {8, "Left middle finger"},      {9, "Left ring finger"},
    {10, "Left little finger"},     {11, "Plain right thumb"},
    {12, "Plain left thumb"},       {13, "Plain right four fingers"},
    {14, "Plain left four fingers"}, {15, "Left and right thumbs"},
    {19, "EJI or tip"},             {20, "Unknown palm"},
    {21, "Right full palm"},        {22, "Right writer's palm"},
    {23, "Left full palm"},         {24, "Left writer's palm"},
    {25, "Right lower palm"},       {26, "Right upper palm"},
    {27, "Left lower palm"},        {28, "Left upper palm"},
    {29, "Right other"},            {30, "Left other"},
    {31, "Right interdigital"},     {32, "Right thenar"},
    {33, "Right hypothenar"},       {34, "Left interdigital"},
    {35, "Left thenar"},            {36, "Left hypothenar"},
    {37, "Right grasp"},            {38, "Left grasp"},
};

constexpr Named kImpressions[] = {
    {0, "Live-scan plain"},          {1, "Live-scan rolled"},
    {2, "Nonlive-scan plain"},       {3, "Nonlive-scan rolled"},
    {4, "Latent impression"},        {5, "Latent tracing"},
    {6, "Latent photo"},             {7, "Latent lift"},
    {8, "Live-scan vertical swipe"}, {10, "Live-scan palm"},
    {11, "Nonlive-scan palm"},       {12, "Latent palm impression"},
    {13, "Latent palm tracing"},     {14, "Latent palm photo"},
    {15, "Latent palm lift"},        {28, "Other"},
    {29, "Unknown"},
};

constexpr Named kType1Fields[] = {
    {1, "LEN Record length"},
    {2, "VER Version number"},
    {3, "CNT File content"},
    {4, "TOT Type of transaction"},
    {5, "DAT Date"},
    {6, "PRY Priority"},
    {7, "DAI Destination agency identifier"},
    {8, "ORI Originating agency identifier"},
    {9, "TCN Transaction control number"},
    {10, "TCR Transaction control reference"},
    {11, "NSR Native scanning resolution"},
    {12, "NTR Nominal transmitting resolution"},
    {13, "DOM Domain name"},
    {14, "GMT Greenwich mean time"},
    {15, "DCS Directory of character sets"},
    {16, "APS Application profile specifications"},
    {17, "ANM Agency names"},
    {18, "GNS Geographic name set"},
};

constexpr Named kType9Fields[] = {
    {3, "IMP Impression type"},
    {4, "FMT Minutiae format"},
    {5, "OFR Originating fingerprint reading system"},
    {6, "FGP Finger position"},
    {7, "FPC Fingerprint pattern classification"},
    {8, "CRP Core position"},
    {9, "DLT Delta position"},
    {10, "MIN Number of minutiae"},
    {11, "RDG Minutiae ridge count indicator"},
    {12, "MRC Minutiae and ridge count data"},
    // The FBI's IAFIS native-mode feature set.
    {13, "AFV AFIS feature vector"},
    {14, "FGN Finger number"},
    {15, "NMN Number of minutiae"},
    {16, "FCP Fingerprint characterization process"},
    {17, "APC AFIS/FBI pattern classification"},
    {18, "ROV Region of value"},
    {19, "COF Coordinate offsets"},
    {20, "ORN Orientation uncertainty"},
    {21, "CRA Core attributes"},
    {22, "DLA Delta attributes"},
    {23, "MAT Minutiae and ridge count data"},
    {24, "CHQ Characterization quality"},
};

// Type-9 field ranges set aside for the feature sets of AFIS makers and other standards; fields without
// a name of their own are named by their range.
constexpr struct {
    int first, last;
    const char *name;
} kType9Ranges[] = {
    {13, 30, "FBI IAFIS feature set"},   {31, 55, "Cogent feature set"},
    {56, 70, "Motorola feature set"},    {71, 99, "MorphoTrak feature set"},
    {100, 125, "NEC feature set"},       {126, 150, "INCITS 378 feature set"},
    {151, 175, "L1/Identix feature set"}, {176, 225, "Other feature set"},
    {300, 399, "Extended feature set"},
};

std::string type9_field_name(int field)
{
    std::string name = lookup(kType9Fields, field);
    if (name.empty())
        for (const auto &range : kType9Ranges)
            if (field >= range.first && field <= range.last)
                return range.name;
    return name;
}

// Fields .006 to .010 are the same in every variable-resolution image record.
constexpr Named kImageFields[] = {
    {6, "HLL Horizontal line length"},
    {7, "VLL Vertical line length"},
    {8, "SLC Scale units"},
    {9, "HPS Horizontal pixel scale"},
    {10, "VPS Vertical pixel scale"},
    {11, "CGA Compression algorithm"},
    {16, "SHPS Scanned horizontal pixel scale"},
    {17, "SVPS Scanned vertical pixel scale"},
    {999, "DATA Image data"},
};

constexpr Named kType10Fields[] = {
    {3, "IMT Image type"},   {4, "SRC Source agency"}, {5, "PHD Photo capture date"},
    {12, "CSP Color space"}, {13, "SAP Subject acquisition profile"},
    {20, "POS Subject pose"}, {21, "POA Pose offset angle"},
};

constexpr Named kFrictionRidgeFields[] = { // Types 13, 14, 15
    {3, "IMP Impression type"}, {4, "SRC Source agency"}, {5, "Capture date"},
    {12, "BPX Bits per pixel"}, {14, "PPD Print position descriptors"}, {15, "PPC Print position coordinates"},
    {18, "AMP Amputated or bandaged"}, {20, "COM Comment"}, {21, "SEG Fingerprint segmentation position"},
    {22, "NQM NIST quality metric"}, {23, "SQM Segmentation quality metric"}, {24, "Quality metric"},
};

constexpr Named kType17Fields[] = {
    {3, "ELR Eye label"},  {4, "SRC Source agency"}, {5, "ICD Iris capture date"},
    {12, "BPX Bits per pixel"}, {13, "CSP Color space"}, {14, "RAE Rotation angle of eye"},
    {15, "RAU Rotation uncertainty"}, {16, "IPC Image property code"}, {17, "DUI Device unique identifier"},
    {19, "MMS Make, model and serial number"}, {20, "ECL Eye color"}, {21, "COM Comment"},
    {22, "SHPS Scanned horizontal pixel scale"}, {23, "SVPS Scanned vertical pixel scale"},
    {24, "IQS Image quality score"},
};

} // namespace

// The FBI's names of its types of transaction (field 1.004).
constexpr std::pair<const char *, const char *> kTransactionTypes[] = {
    {"CAR", "Criminal Tenprint Submission (Answer Required)"},
    {"CNA", "Criminal Tenprint Submission (No Answer Necessary)"},
    {"CPNU", "Criminal Fingerprint Processing Non-Urgent"},
    {"CPDR", "Criminal Fingerprint Direct Route"},
    {"DOCE", "Department Order Channeling Electronic"},
    {"EMUF", "Electronic In/Manual Out User Fee Submission"},
    {"FANC", "Federal Applicant (No Charge)"},
    {"FAUF", "Federal Applicant User Fee"},
    {"FNDR", "Federal No Charge Direct Route"},
    {"NNDR", "Non-Federal No Charge Direct Route"},
    {"NFAP", "Non-Federal Advanced Payment"},
    {"NFUE", "Non-Federal User-fee Expedite"},
    {"NFUF", "Non-Federal Applicant User Fee"},
    {"MAP", "Miscellaneous Applicant Civil"},
    {"DEK", "Known Deceased"},
    {"DEU", "Unknown Deceased"},
    {"MPR", "Missing Person"},
    {"AMN", "Amnesia Victim"},
    {"LFS", "Latent Fingerprint Image Submission"},
    {"FIS", "Fingerprint Image Submission"},
};

std::string record_type_name(int type) { return lookup(kRecordTypes, type); }

std::string transaction_type_name(std::string_view tot)
{
    for (const auto &[code, name] : kTransactionTypes)
        if (tot == code)
            return name;
    return {};
}
std::string finger_position_name(int code) { return lookup(kPositions, code); }
std::string impression_type_name(int code) { return lookup(kImpressions, code); }

std::string field_name(int type, int field)
{
    if (type == 1)
        return lookup(kType1Fields, field);
    if (field == 1)
        return "LEN Record length";
    if (field == 2)
        return "IDC Information designation character";
    std::string name;
    switch (type) {
    case 2: name = field == 3 ? "System information" : ""; break;
    case 9: name = type9_field_name(field); break;
    case 10: name = lookup(kType10Fields, field); break;
    case 13: case 14: case 15:
        name = lookup(kFrictionRidgeFields, field);
        if (field == 13)
            name = type == 15 ? "PLP Palmprint position" : "FGP Finger position";
        break;
    case 17: name = lookup(kType17Fields, field); break;
    default: break;
    }
    if (name.empty() && (type == 10 || type == 13 || type == 14 || type == 15 || type == 16 || type == 17 ||
                         type == 19 || type == 20))
        name = lookup(kImageFields, field);
    return name;
}

} // namespace arcvane::nist
