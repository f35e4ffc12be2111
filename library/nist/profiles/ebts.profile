# Arcvane submission profile: the FBI's EBTS 9.1 ten-print, applicant, latent and image submissions.
#
# The format (one rule a line; '#' starts a comment; "quoted text" is one word):
#
#   profile NAME "title"
#   transaction TOT TOT ... : "title"     the values of 1.004 the next records line applies to
#   records TYPE[/TYPE]:MIN[-MAX] ...     how many records of a type (4/14: Type-4 and Type-14
#                                         together) the transaction holds; types not named may
#                                         still appear
#   field TYPE.FIELD required|optional [key=value]...
#       class=N|A|AN|ANS|AS|NS|B          characters of each item: N digits, A letters and space,
#                                         S printable others, B anything
#       special=CHARS                     the only special characters S allows
#       length=MIN[-MAX|-*]               characters of each item
#       count=MIN[-MAX|-*]                subfields of the field
#       values=V,V,...                    the values an item may take
#       date | date-or-zero               a real CCYYMMDD date (or 00000000)
#       for=TOT,TOT,...                   only in these transactions
#       name="meaning"                    shown with the findings
#
# An agency writes its own profile in this format and passes the file to `nist validate --profile`.

profile ebts "FBI EBTS 9.1 submissions (ten-print, applicant, latent, image)"

transaction CAR CNA CPNU DOCE EMUF DEK DEU MPR AMN : "Criminal ten-print and identification submissions"
records 1:1 2:1 4/14:1-14 10:0-4 7/13:0-2 15:0-8
transaction FANC FAUF FNDR NNDR NFAP NFUE NFUF MAP : "Applicant (civil) submissions"
records 1:1 2:1 4/14:1-14 10:0-4 7/13:0-2 15:0-8
transaction CPDR : "Criminal fingerprint direct route"
records 1:1 2:1 4/14:1-14 10:0-4 15:0-8
transaction LFS : "Latent fingerprint image submission"
records 1:1 2:1 4/14:0-10 7/13:0-10
transaction FIS : "Fingerprint image submission"
records 1:1 2:1 4/14:1-14

# The transaction
field 1.002 required class=N length=4 name="version"
field 1.004 required class=A length=3-4 name="type of transaction"
field 1.005 required class=N length=8 date name="date"
field 1.006 optional class=N length=1 values=1,2,3,4,5,6,7,8,9 name="priority"
field 1.007 required class=AN length=9 name="destination agency"
field 1.008 required class=AN length=9 name="originating agency"
field 1.009 required class=ANS length=10-40 name="transaction control number"
field 1.010 optional class=ANS length=10-40 name="transaction control reference"
field 1.011 required class=NS special=. length=5 name="native scanning resolution"
field 1.012 required class=NS special=. length=5 name="nominal transmitting resolution"

# Descriptive text
field 2.002 required class=N length=2 name="IDC"
field 2.018 required class=AS special="-, " length=3-30 count=1 for=CAR,CNA,CPNU,CPDR,DOCE,EMUF,FANC,FAUF,FNDR,NNDR,NFAP,NFUE,NFUF,MAP,DEK name="name"
field 2.019 optional class=ANS length=3-30 count=1-10 name="aliases"
field 2.020 required class=A length=2 count=1 for=CAR,CNA,CPNU,CPDR,DOCE,EMUF,FANC,FAUF,FNDR,NNDR,NFAP,NFUE,NFUF,MAP name="place of birth"
field 2.021 optional class=A length=2 name="citizenship"
field 2.022 required class=N length=8 count=1-5 date-or-zero for=CAR,CNA,CPNU,CPDR,DOCE,EMUF,FANC,FAUF,FNDR,NNDR,NFAP,NFUE,NFUF,MAP,AMN,DEK,DEU name="date of birth"
field 2.024 required class=A length=1 values=F,G,M,N,X,Y,Z for=CAR,CNA,CPNU,CPDR,DOCE,EMUF,FANC,FAUF,FNDR,NNDR,NFAP,NFUE,NFUF,MAP,AMN,DEK name="sex"
field 2.025 required class=A length=1 values=A,B,I,U,W for=CAR,CNA,CPNU,CPDR,DOCE,EMUF,FANC,FAUF,FNDR,NNDR,NFAP,NFUE,NFUF,MAP,AMN,DEK,DEU name="race"
field 2.027 required class=AN length=3 for=CAR,CNA,CPNU,CPDR,DOCE,EMUF,FANC,FAUF,FNDR,NNDR,NFAP,NFUE,NFUF,MAP,AMN,DEK,DEU name="height"
field 2.029 required class=N length=3 for=CAR,CNA,CPNU,CPDR,DOCE,EMUF,FANC,FAUF,FNDR,NNDR,NFAP,NFUE,NFUF,MAP,AMN,DEK,DEU name="weight"
field 2.031 required class=A length=3 values=BLK,BLU,BRO,GRN,GRY,HAZ,MAR,MUL,PNK,XXX for=CAR,CNA,CPNU,CPDR,DOCE,EMUF,FANC,FAUF,FNDR,NNDR,NFAP,NFUE,NFUF,MAP,AMN,DEK,DEU name="eye colour"
field 2.032 required class=A length=3 values=BAL,BLK,BLN,BLU,BRO,GRN,GRY,ONG,PLE,PNK,RED,SDY,WHI,XXX for=CAR,CNA,CPNU,CPDR,DOCE,EMUF,FANC,FAUF,FNDR,NNDR,NFAP,NFUE,NFUF,MAP,AMN,DEK,DEU name="hair colour"
field 2.037 required class=ANS special=",-/ " length=1-75 for=DOCE,EMUF,FANC,FAUF,FNDR,NNDR,NFAP,NFUE,NFUF,MAP name="reason fingerprinted"

# Face
field 10.003 required class=A length=4-6 values=FACE,SMT name="image type"
field 10.004 required class=AN length=9-35 name="source agency"
field 10.005 required class=N length=8 date name="photo date"
field 10.006 required class=N length=3-4 name="horizontal line length"
field 10.007 required class=N length=3-4 name="vertical line length"
field 10.008 required class=N length=1 values=0,1,2 name="scale units"
field 10.011 required class=A length=3-5 name="compression"
field 10.012 required class=A length=3-4 name="colour space"

# Latent, fingerprint and palm images
field 13.003 required class=N length=1-2 name="impression type"
field 13.004 required class=AN length=9-35 name="source agency"
field 13.005 required class=N length=8 date name="capture date"
field 13.006 required class=N length=3-4 name="horizontal line length"
field 13.007 required class=N length=3-4 name="vertical line length"
field 13.008 required class=N length=1 values=1,2 name="scale units"
field 13.011 required class=AN length=3-5 values=NONE,JPEGL,JP2L,PNG name="compression"
field 13.012 required class=N length=1-2 name="bits per pixel"
field 13.013 required class=N length=1-2 count=1-6 name="finger position"
field 14.003 required class=N length=1-2 name="impression type"
field 14.004 required class=AN length=9-20 name="source agency"
field 14.005 required class=N length=8 date name="capture date"
field 14.006 required class=N length=3-4 name="horizontal line length"
field 14.007 required class=N length=3-4 name="vertical line length"
field 14.008 required class=N length=1 values=1,2 name="scale units"
field 14.011 required class=AN length=3-5 name="compression"
field 14.012 required class=N length=1-2 name="bits per pixel"
field 14.013 required class=N length=1-2 count=1-6 name="finger position"
field 15.003 required class=N length=1-2 name="impression type"
field 15.004 required class=AN length=9-35 name="source agency"
field 15.005 required class=N length=8 date name="capture date"
field 15.006 required class=N length=3-4 name="horizontal line length"
field 15.007 required class=N length=3-4 name="vertical line length"
field 15.008 required class=N length=1 values=1,2 name="scale units"
field 15.011 required class=AN length=3-5 name="compression"
field 15.012 required class=N length=1-2 name="bits per pixel"
field 15.013 required class=N length=2 name="palm position"
