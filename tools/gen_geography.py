#!/usr/bin/env python3
"""Write the generated block of geography questions for questions.csv.

Facts come from two npm packages, installed outside the repository:

    mkdir -p /tmp/geo && (cd /tmp/geo && npm install countries-list@3.4.1 world-countries@5.1.0)
    tools/gen_geography.py /tmp/geo/node_modules > /tmp/geography.csv

world-countries (ODbL 1.0) gives regions, borders, areas, landlocked status and capitals;
countries-list (MIT) is used to cross-check the capitals: a capital both packages do not agree on
is left out. Names, fame tiers and the list of currencies are chosen by hand below, since the
packages' currency data is partly out of date (Zimbabwe, Cuba, Venezuela, Bulgaria since 2026).

Every country is asked about its capital once (forward or backward, never both), and each
border pair once. Wrong answers come from the same subregion (then region), so that knowing the
continent is not enough. The random choices use a fixed seed: the same data gives the same
block. Output lines: question;correct;wrong;wrong;wrong;level;geography
"""

import argparse
import json
import math
import re
import random
import sys
from pathlib import Path

SEED = 20261224
CATEGORY = "geography"

# English names used in the questions, where the package's common name differs.
NAMES = {
    "CI": "Côte d'Ivoire", "CV": "Cabo Verde", "GM": "The Gambia", "BS": "The Bahamas",
    "TR": "Turkey", "CZ": "Czechia", "CD": "DR Congo", "CG": "Republic of the Congo",
}
# Names that take "the" inside a sentence.
WITH_THE = {"US", "GB", "NL", "PH", "AE", "CD", "CG", "CF", "DO", "BS", "GM", "MV", "SB", "MH",
            }
CAPITAL_NAMES = {
    "MN": "Ulaanbaatar", "IS": "Reykjavík", "US": "Washington, D.C.", "AG": "St. John's",
    "KN": "Basseterre", "GD": "St. George's",
}

# The package lists a land border for Sri Lanka (with India, across the Palk Strait): it has none.
BORDER_FIXES = {"LK": []}

# Fame tiers by hand: 1 everyone knows the country well, 4 the least known.
TIERS = {
    1: "US GB FR DE IT ES JP CN RU CA AU BR MX IN GR PT IE NL BE CH AT SE NO DK FI PL TR AR EG",
    2: "KR ZA NG KE MA TH VN PH MY NZ CL PE CO VE CU SA IR IQ PK AF UA CZ HU RO HR IS NP "
       "BD KZ ET GH TN DZ MN KP JM ID IL LK",
    3: "BG SK SI EE LV LT BY MD AL MK BA ME RS CY MT LI AD UY PY EC CR PA HN NI SV DO HT BS "
       "UZ TM KG TJ AZ GE AM SY JO LB QA AE OM BH KH LA MM BT MV BN TZ UG RW LY SN CM ZW ZM "
       "AO MZ MG NA BW ML FJ PG GT BZ TT BB LU MC SG KW SD YE BO",
    4: "BF NE TD MR GN GW SL LR TG BJ GA CF GQ ST CV SS ER DJ SO BI MW LS KM SC MU TL VU SB "
       "TV TO WS FM MH PW GY SR LC VC GD DM KN AG CI CD CG SZ NR KI GM",
}
# Left out of the capital questions: more than one capital or a capital under dispute or on the
# move (BO, ZA, SZ, LK, IL, PS, ID, EG, YE, SD), no official capital (NR), a capital named like
# the country (SG, MC, LU, DJ, KW, SM, VA, GT, MX, PA), a capital spelled many ways (KI), and
# countries asked by hand elsewhere in the table.
NO_CAPITAL = set("BO ZA SZ LK IL PS ID EG YE SD NR SG MC LU DJ KW SM VA GT MX PA KI XK TW".split())
# Capitals asked by the challenge ladder and the duel: the table leaves them to those modes.
ASKED_ELSEWHERE = set("GB IE IT DE KZ ES DK FI PE MG AZ AT GR PT".split())
# A country whose capital the question words differently.
CAPITAL_QUESTION = {
    "CH": "In which city do the Swiss government and parliament sit?",
}
# Capital levels by tier; the backward form ("X is the capital of which country?") is one easier.
CAPITAL_LEVEL = {1: [1, 2, 3], 2: [3, 4, 5], 3: [5, 6, 7, 8], 4: [8, 9, 10]}

# Big cities that people take for the capital: the best wrong answers.
FAMOUS_CITIES = {
    "CA": ["Toronto", "Montreal", "Vancouver"], "AU": ["Sydney", "Melbourne", "Perth"],
    "BR": ["Rio de Janeiro", "São Paulo", "Salvador"], "TR": ["Istanbul", "Izmir", "Antalya"],
    "CH": ["Zurich", "Geneva", "Basel"], "NZ": ["Auckland", "Christchurch", "Queenstown"],
    "NG": ["Lagos", "Kano", "Ibadan"], "MA": ["Casablanca", "Marrakesh", "Fez"],
    "PK": ["Karachi", "Lahore", "Peshawar"], "VN": ["Ho Chi Minh City", "Da Nang", "Hue"],
    "US": ["New York City", "Philadelphia", "Boston"], "IN": ["Mumbai", "Kolkata", "Bangalore"],
    "TZ": ["Dar es Salaam", "Arusha", "Zanzibar City"], "MM": ["Yangon", "Mandalay", "Bago"],
    "KZ": ["Almaty", "Shymkent", "Karaganda"], "BZ": ["Belize City", "San Ignacio", "Orange Walk"],
    "CM": ["Douala", "Garoua", "Bamenda"], "AE": ["Dubai", "Sharjah", "Al Ain"],
    "SA": ["Jeddah", "Mecca", "Dammam"], "BI": ["Bujumbura", "Ngozi", "Muyinga"],
    "MW": ["Blantyre", "Mzuzu", "Zomba"], "TT": ["San Fernando", "Chaguanas", "Arima"],
    "CI": ["Bouaké", "San-Pédro", "Korhogo"], "BJ": ["Parakou", "Abomey", "Djougou"],
    "NL": ["Rotterdam", "Utrecht", "Eindhoven"], "MT": ["Birkirkara", "Mdina", "Sliema"],
    "MY": ["George Town", "Johor Bahru", "Ipoh"], "CN": ["Shanghai", "Hong Kong", "Guangzhou"],
    "ES": ["Barcelona", "Seville", "Valencia"], "IT": ["Milan", "Naples", "Florence"],
    "DE": ["Munich", "Hamburg", "Frankfurt"], "RU": ["Saint Petersburg", "Novosibirsk", "Kazan"],
}

# Currencies whose unit name belongs to one country only in 2026 (the euro, shared dollars,
# francs, pesos, rupees, dinars and pounds are not asked), with the unit's English name.
CURRENCIES = {
    "JP": ("Yen", 1), "TH": ("Baht", 3), "HU": ("Forint", 4), "PL": ("Złoty", 3),
    "UA": ("Hryvnia", 7), "VN": ("Đồng", 6), "NG": ("Naira", 7), "GT": ("Quetzal", 8),
    "MN": ("Tögrög", 9), "BW": ("Pula", 9), "ZA": ("Rand", 4), "BR": ("Real", 4),
    "KR": ("Won", 2), "CN": ("Renminbi (yuan)", 3), "TR": ("Lira", 4), "IL": ("Shekel", 5),
    "MY": ("Ringgit", 7), "ID": ("Rupiah", 6), "CZ": ("Koruna", 6), "RO": ("Leu", 7),
    "GE": ("Lari", 9), "AM": ("Dram", 9), "KZ": ("Tenge", 8), "AZ": ("Manat", 9),
    "KH": ("Riel", 9), "LA": ("Kip", 8), "MM": ("Kyat", 8), "BD": ("Taka", 8),
    "BT": ("Ngultrum", 10), "PE": ("Sol", 6), "PY": ("Guaraní", 8), "CR": ("Colón", 8),
    "HN": ("Lempira", 9), "NI": ("Córdoba", 9), "PA": ("Balboa", 9), "HT": ("Gourde", 10),
    "ET": ("Birr", 8), "GH": ("Cedi", 8), "AO": ("Kwanza", 9), "MZ": ("Metical", 10),
    "MG": ("Ariary", 10), "ER": ("Nakfa", 10), "PG": ("Kina", 10), "TO": ("Paʻanga", 10),
    "IS": ("Króna", 5), "SE": ("Krona", 3), "GB": ("Pound sterling", 1), "IN": ("Rupee", 2),
    "RU": ("Ruble", 2), "DK": ("Krone", 4), "SA": ("Riyal", 5), "AE": ("Dirham", 5),
"ZM": ("Kwacha", 10), "UZ": ("Soʻm", 10), "TJ": ("Somoni", 10),
    "KG": ("Som", 10), "AL": ("Lek", 9), "MK": ("Denar", 10), "MD": ("Leu", 10), "VU": ("Vatu", 10),
}
# Units that two countries in the list share: never a wrong answer for the other.
SIMILAR_UNITS = [{"Leu"}, {"Krona", "Króna", "Krone"}, {"Som", "Soʻm"}, {"Riyal", "Rial"}]
# Units no other country's currency is named after: these may be asked backwards.
BACKWARD_OK = {"Yen", "Baht", "Forint", "Złoty", "Hryvnia", "Đồng", "Naira", "Quetzal", "Tögrög",
               "Pula", "Rand", "Real", "Ringgit", "Rupiah", "Koruna", "Lari", "Dram", "Tenge",
               "Riel", "Kip", "Kyat", "Taka", "Ngultrum", "Guaraní", "Colón", "Lempira", "Córdoba",
               "Balboa", "Gourde", "Birr", "Cedi", "Kwanza", "Metical", "Ariary", "Nakfa", "Kina",
               "Paʻanga", "Shekel", "Somoni", "Lek", "Denar", "Vatu"}


def similar(a, b):
    return a == b or any(a in g and b in g for g in SIMILAR_UNITS)

LANDLOCKED_LEVEL = {1: 3, 2: 5, 3: 7, 4: 9}
BORDER_LEVEL = {1: 2, 2: 5, 3: 7, 4: 9}
AREA_LEVEL = {1: 4, 2: 6, 3: 8, 4: 9}


def spoken_languages(modules):
    wc = json.loads((Path(modules) / "world-countries" / "countries.json").read_text())
    return {c["cca2"]: list(c["languages"].values()) for c in wc}


def load(modules):
    wc = json.loads((Path(modules) / "world-countries" / "countries.json").read_text())
    full = json.loads((Path(modules) / "countries-list" / "countries.min.json").read_text())
    tier = {c: t for t, codes in TIERS.items() for c in codes.split()}
    out = {}
    for c in wc:
        code = c["cca2"]
        if code not in tier:
            continue
        out[code] = {
            "code": code, "cca3": c["cca3"], "tier": tier[code], "tld": c["tld"],
            "name": NAMES.get(code, c["name"]["common"]),
            "capital": CAPITAL_NAMES.get(code, c["capital"][0] if c["capital"] else ""),
            "cl_capital": full.get(code, {}).get("capital", ""),
            "region": c["region"], "subregion": c["subregion"], "area": c["area"], "latlng": c["latlng"],
            "landlocked": c["landlocked"], "borders": BORDER_FIXES.get(code, c["borders"]),
        }
    missing = set(tier) - set(out)
    if missing:
        sys.exit(f"countries missing from world-countries: {sorted(missing)}")
    return out


def cap(name):
    return name[0].upper() + name[1:]


def shares_word(a, b):
    """True when two names share a word (San Salvador / El Salvador, Sudan / South Sudan), which
    would give the answer away."""
    words = lambda t: {w for w in re.findall(r"\w+", t.lower()) if len(w) > 3}
    # Tunis / Tunisia: a word that begins like one of the other name's words counts too.
    return any(x[:5] == y[:5] for x in words(a) for y in words(b) if min(len(x), len(y)) >= 5) \
        or bool(words(a) & words(b))


def the(c):
    """The country's name as it stands inside a sentence."""
    if c["code"] in WITH_THE and not c["name"].startswith("The "):
        return "the " + c["name"]
    return c["name"][0].lower() + c["name"][1:] if c["name"].startswith("The ") else c["name"]


def line(question, correct, wrong, level, category=CATEGORY):
    options = [correct] + wrong
    assert len(set(options)) == 4, options
    for o in options:
        assert ";" not in o and o, options
    return ";".join([question] + options + [str(level), category])


def distance(a, b):
    (la1, lo1), (la2, lo2) = (map(math.radians, a["latlng"]), map(math.radians, b["latlng"]))
    h = math.sin((la2 - la1) / 2) ** 2 + math.cos(la1) * math.cos(la2) * math.sin((lo2 - lo1) / 2) ** 2
    return 2 * math.asin(math.sqrt(h))


def same_area(countries, c, pred, rng, count=3, nearest=6):
    """Three of the countries nearest to c that satisfy pred, so that a wrong answer is a
    plausible neighbour rather than a country on another continent."""
    pool = sorted((x for x in countries.values() if x["code"] != c["code"] and pred(x)),
                  key=lambda x: (x["region"] != c["region"], distance(c, x), x["code"]))
    near = pool[:nearest]
    return rng.sample(near, min(count, len(near)))


def capitals(countries, rng):
    lines = []
    codes = sorted(c for c in countries if c not in NO_CAPITAL and c not in ASKED_ELSEWHERE
                   and not shares_word(countries[c]["capital"], countries[c]["name"]))
    rng.shuffle(codes)
    for i, code in enumerate(codes):
        c = countries[code]
        if not c["capital"] or (c["cl_capital"] and c["cl_capital"] != c["capital"]
                                and code not in CAPITAL_NAMES):
            print(f"skipped {code}: capitals differ ({c['capital']} / {c['cl_capital']})", file=sys.stderr)
            continue
        level = rng.choice(CAPITAL_LEVEL[c["tier"]])
        ok = lambda x: x["code"] not in NO_CAPITAL and x["capital"]
        backward = i % 2 == 1 and code not in CAPITAL_QUESTION and code not in FAMOUS_CITIES
        if backward:
            wrong = [cap(x["name"]) for x in same_area(countries, c, lambda x: True, rng)]
            lines.append(line(f"{c['capital']} is the capital of which country?", cap(c["name"]),
                              wrong, max(1, level - 1)))
            continue
        if code in FAMOUS_CITIES and FAMOUS_CITIES[code]:
            wrong = FAMOUS_CITIES[code]
        else:
            wrong = [x["capital"] for x in same_area(countries, c, ok, rng)]
        question = CAPITAL_QUESTION.get(code, f"What is the capital of {the(c)}?")
        lines.append(line(question, c["capital"], wrong, level))
    return lines


def borders(countries, rng):
    by3 = {c["cca3"]: c for c in countries.values()}
    lines, used, answers = [], set(), set()
    codes = sorted(countries)
    rng.shuffle(codes)
    for code in codes:
        c = countries[code]
        neighbours = sorted(by3[b]["code"] for b in c["borders"] if b in by3)
        neighbours = [n for n in neighbours if frozenset((code, n)) not in used
                      and not shares_word(countries[n]["name"], c["name"])]
        if not neighbours or len(c["borders"]) > 9:
            continue
        # A neighbour not yet used as an answer, so that the answers vary.
        fresh = [n for n in neighbours if n not in answers] or neighbours
        answer = countries[rng.choice(fresh)]
        answers.add(answer["code"])
        # Only countries with land borders of their own: an island state is no riddle.
        near = same_area(countries, c, lambda x: x["cca3"] not in c["borders"] and x["borders"]
                         and x["code"] != answer["code"], rng)
        if len(near) < 3:
            continue
        used.add(frozenset((code, answer["code"])))
        level = BORDER_LEVEL[max(c["tier"], answer["tier"])]
        lines.append(line(f"Which of these countries shares a land border with {the(c)}?",
                          cap(answer["name"]), [cap(x["name"]) for x in near], level))
    return lines


def landlocked(countries, rng):
    lines = []
    for code in sorted(countries):
        c = countries[code]
        if not c["landlocked"] or code in ("VA", "SM", "LI", "AD"):
            continue
        near = same_area(countries, c, lambda x: not x["landlocked"], rng)
        if len(near) < 3:
            continue
        lines.append(line("Which of these countries is landlocked?", cap(c["name"]),
                          [cap(x["name"]) for x in near], LANDLOCKED_LEVEL[c["tier"]]))
    return lines


def areas(countries, rng):
    lines = []
    for code in sorted(countries):
        c = countries[code]
        if c["tier"] > 3:
            continue
        # Four countries of one subregion (or region) where the answer is clearly the largest:
        # at least a third larger than the next, and the others not tiny island states.
        pool = [x for x in countries.values() if x["region"] == c["region"] and x["code"] != code
                and x["area"] * 1.33 < c["area"] and x["area"] > c["area"] / 6 and x["area"] > 20000]
        pool.sort(key=lambda x: (x["subregion"] != c["subregion"], x["code"]))
        if len(pool) < 3 or c["area"] < 100000:
            continue
        same = [x for x in pool if x["subregion"] == c["subregion"]]
        pick = same if len(same) >= 3 else pool
        wrong = rng.sample(pick[:8], 3)
        lines.append(line("Which of these countries has the largest area?", cap(c["name"]),
                          [cap(x["name"]) for x in wrong], AREA_LEVEL[max(c["tier"], 2)]))
    # A few of these go a long way: keep the ones whose answer is best known.
    return rng.sample(lines, min(len(lines), 45))


def currencies(countries, rng):
    lines = []
    for i, (code, (unit, level)) in enumerate(sorted(CURRENCIES.items())):
        c = countries[code]
        pool = sorted((x for x in countries.values() if x["code"] in CURRENCIES
                       and not similar(CURRENCIES[x["code"]][0], unit)),
                      key=lambda x: (distance(c, x), x["code"]))
        units, near = set(), []
        for x in pool:
            u = CURRENCIES[x["code"]][0]
            if not any(similar(u, v) for v in units):
                units.add(u)
                near.append(x)
        near = rng.sample(near[:6], 3)
        if i % 3 == 2 and unit in BACKWARD_OK:
            lines.append(line(f"Which country pays with the {unit.lower() if unit[0] not in 'ĐZŁ' else unit}?",
                              cap(c["name"]), [cap(x["name"]) for x in near], level))
        else:
            lines.append(line(f"What is the currency of {the(c)}?", unit,
                              [CURRENCIES[x["code"]][0] for x in near], level))
    return lines


# Internet country domains worth a question, with their level: the answer is not the country
# whose name the letters suggest first, or the letters are simply well known.
DOMAINS = {
    "DE": 2, "ES": 3, "CH": 5, "ZA": 6, "AT": 5, "TV": 8, "ME": 8, "LY": 9, "FM": 9, "IS": 7,
    "EE": 8, "HR": 7, "AL": 9, "LK": 9, "KR": 6, "JP": 3, "CN": 4, "IE": 5, "SE": 5, "DK": 5,
    "NL": 4, "BR": 3, "IN": 4, "MX": 4, "AU": 4, "CZ": 7, "SK": 8, "SI": 8, "NZ": 5, "PL": 6,
    "TO": 9, "WS": 9, "NU-no": 0, "MA": 8, "MY": 7, "GR": 6, "PT": 5, "CA": 3, "IT": 3, "FR": 2,
    "BE": 6, "PE": 8, "CL": 8, "AR": 7, "CO": 7, "NG": 8, "KE": 8, "DZ": 9, "BG": 9, "GE": 9,
}


def domains(countries, rng):
    """"Which country's internet domain is .xx?" The wrong answers are the countries whose names
    the letters suggest (.ch: China, Chile, Chad), then near neighbours."""
    lines = []
    tlds = {c["code"]: c["tld"] for c in countries.values()}
    for code, level in sorted(DOMAINS.items()):
        if not level:
            continue
        c = countries[code]
        tld = "." + code.lower()
        assert tld in tlds[code], (code, tlds[code])
        letters = code.lower()

        def looks_like(x):
            n = x["name"].lower().replace("the ", "")
            return n.startswith(letters[0]) and letters[1] in n[1:]

        pool = sorted((x for x in countries.values() if x["code"] != code and looks_like(x)
                       and tld not in tlds[x["code"]]), key=lambda x: (x["tier"], x["code"]))
        wrong = rng.sample(pool[:5], min(3, len(pool[:5])))
        if len(wrong) < 3:
            wrong += same_area(countries, c, lambda x: x not in wrong and x["tier"] <= 3, rng,
                               count=3 - len(wrong))
        lines.append(line(f"Which country has the internet domain {tld}?", cap(c["name"]),
                          [cap(x["name"]) for x in wrong], level, "gk"))
    return lines


# Official languages among the widely spoken ones, by hand (checked against the package's list
# of languages): the first is asked, the others are never a wrong answer. Left out: countries
# whose answer is plain (France, Brazil...) and those that changed the status of French lately
# (Mali, Burkina Faso, Niger).
LANGUAGES = {
    "AO": (["Portuguese"], 6), "MZ": (["Portuguese"], 6), "CV": (["Portuguese"], 7),
    "GW": (["Portuguese"], 8), "ST": (["Portuguese"], 8), "TL": (["Portuguese", "English"], 8),
    "GQ": (["Spanish", "French", "Portuguese"], 8), "SR": (["Dutch"], 6),
    "BJ": (["French"], 6), "CI": (["French"], 5), "GN": (["French"], 7), "SN": (["French"], 5),
    "TG": (["French"], 7), "GA": (["French"], 7), "CG": (["French"], 7), "CF": (["French"], 8),
    "CD": (["French"], 5), "TD": (["French", "Arabic"], 7), "DJ": (["French", "Arabic"], 8),
    "KM": (["French", "Arabic"], 9), "MG": (["French"], 6), "HT": (["French"], 5),
    "BI": (["French", "English"], 8), "RW": (["English", "French"], 7), "CM": (["English", "French"], 5),
    "LB": (["Arabic", "French"], 6), "VU": (["French", "English"], 8), "SC": (["French", "English"], 8),
    "BE": (["Dutch", "French", "German"], 4), "GH": (["English"], 4), "NG": (["English"], 4),
    "LR": (["English"], 6), "SL": (["English"], 6), "GM": (["English"], 7), "KE": (["English"], 4),
    "UG": (["English"], 5), "TZ": (["English"], 6), "ZM": (["English"], 6), "MW": (["English"], 7),
    "BW": (["English"], 7), "NA": (["English", "German"], 6), "ZW": (["English"], 7),
    "LS": (["English"], 8), "SZ": (["English"], 8), "SS": (["English", "Arabic"], 8),
    "FJ": (["English"], 7), "PG": (["English"], 8), "SB": (["English"], 8), "GY": (["English"], 6),
    "BZ": (["English", "Spanish"], 6), "MT": (["English", "Italian"], 6), "PH": (["English"], 5),
    "SG": (["English"], 5), "PK": (["English"], 6), "MR": (["Arabic", "French"], 6),
    "SD": (["Arabic", "English"], 5), "SO": (["Arabic"], 6), "BY": (["Russian"], 4),
    "KZ": (["Russian"], 6), "KG": (["Russian"], 7), "LI": (["German"], 5),
    "LU": (["French", "German"], 6), "CH": (["Italian", "French", "German"], 3),
}
# The languages of the old colonial powers come first: they make the best wrong answers.
BIG_LANGUAGES = ["English", "French", "Portuguese", "Spanish", "Dutch", "German", "Arabic",
                 "Italian", "Russian"]


def languages(countries, package, rng):
    lines = []
    for code, (official, level) in sorted(LANGUAGES.items()):
        answer = official[0]
        spoken = set(package[code])
        assert answer in spoken, (code, answer, spoken)
        pool = [l for l in BIG_LANGUAGES if l not in official and l not in spoken]
        lines.append(line(f"Which of these is an official language of {the(countries[code])}?", answer,
                          rng.sample(pool[:4], 3), level))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("modules", help="a node_modules folder holding both packages")
    args = parser.parse_args()
    countries = load(args.modules)
    rng = random.Random(SEED)
    blocks = [capitals(countries, rng), borders(countries, rng), landlocked(countries, rng),
              areas(countries, rng), currencies(countries, rng), domains(countries, rng),
              languages(countries, spoken_languages(args.modules), rng)]
    for block in blocks:
        for l in block:
            print(l)
    print(f"{sum(map(len, blocks))} questions: " + ", ".join(str(len(b)) for b in blocks), file=sys.stderr)


if __name__ == "__main__":
    main()
