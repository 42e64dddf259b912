#!/usr/bin/env python3
"""Write a block of geography questions (capitals, currencies, continents) for questions.csv.

The facts come from the countries-list npm package (MIT licence). Install it outside the repo and
point this script at it:

    mkdir -p /tmp/cl && (cd /tmp/cl && npm install countries-list@3.4.1)
    tools/make_geography_questions.py /tmp/cl/node_modules/countries-list > /tmp/geo.csv

The output has no header line; every line is
question;correct;wrong;wrong;wrong;level;geography and the block ends with a line feed. The random
choices use a fixed seed, so the same data always gives the same block. Which countries are asked
and at which level is chosen by hand below: only countries whose answer is unambiguous (no shared or
disputed capital, no currency that changes soon, no country on two continents). Review the block
before merging it into the table.
"""

import argparse
import json
import random
import sys
from pathlib import Path

SEED = 20240917
CATEGORY = "geography"

# (country code, level). Left out on purpose: countries with more than one capital or a capital
# under dispute or on the move (BO, NL, ZA, CI, TZ, LK, MY, MM, ID, IL, BJ), capitals renamed
# recently (KZ).
CAPITALS = [
    ("FR", 1), ("JP", 1), ("DE", 1), ("EG", 2), ("MX", 2), ("RU", 2),
    ("NO", 3), ("AR", 3), ("KR", 3), ("TH", 3),
    ("CA", 4), ("HU", 4), ("AU", 5), ("BR", 5), ("TR", 5), ("CH", 5), ("NZ", 5),
    ("PK", 6), ("UY", 6), ("NG", 7),
    ("MN", 8), ("LA", 8), ("PY", 8), ("SI", 8), ("BT", 9), ("KG", 9), ("BF", 9), ("NA", 9),
    ("BW", 10), ("ER", 10),
]

# Countries whose capitals (or names) only appear as wrong answers.
DISTRACTOR_POOL = [
    "GB", "IT", "ES", "PT", "IE", "AT", "SE", "BE", "DK", "FI", "GR", "LU", "IS", "MT",
    "PL", "CZ", "SK", "HR", "RS", "AL", "MK", "RO", "UA", "LT", "LV", "EE", "MD", "BY",
    "CN", "PH", "VN", "KH", "IN", "NP", "BD", "AF", "IR", "IQ", "SA", "JO", "SY", "UZ", "TM",
    "TJ", "AZ", "GE",
    "MA", "DZ", "TN", "LY", "SD", "ET", "KE", "UG", "RW", "SO", "GH", "SN", "ML", "NE", "CM",
    "ZM", "ZW", "MZ", "AO", "MG",
    "CO", "CL", "PE", "EC", "VE", "GY", "SR",
    "US", "CU", "GT", "HN", "NI", "CR", "PA", "JM", "DO", "HT",
    "FJ", "PG", "WS", "TO", "VU",
]

# Regions inside a continent: the wrong answers of a hard question come from the same region, so
# that knowing the continent is not enough to find the answer.
REGIONS = {
    "west europe": "GB IE FR BE LU DE AT CH IT ES PT MT IS NO SE DK FI GR",
    "east europe": "PL CZ SK HU SI HR RS AL MK RO UA BY MD LT LV EE RU",
    "west and central asia": "TR GE AZ IR IQ SA JO SY AF UZ TM KG TJ",
    "south asia": "IN PK NP BT BD",
    "east asia": "CN JP KR MN TH VN LA KH PH",
    "north africa": "EG MA DZ TN LY SD",
    "west africa": "NG GH SN ML NE BF CM",
    "east africa": "ET ER KE UG RW SO",
    "southern africa": "BW NA ZA ZM ZW MZ AO MG",
}
HARD_LEVEL = 7

# Big cities that people often take for the capital: the best wrong answers.
FAMOUS_CITIES = {
    "CA": ["Toronto", "Montreal", "Vancouver"],
    "AU": ["Sydney", "Melbourne", "Perth"],
    "BR": ["Rio de Janeiro", "São Paulo", "Salvador"],
    "TR": ["Istanbul", "Izmir", "Antalya"],
    "CH": ["Zurich", "Geneva", "Basel"],
    "NZ": ["Auckland", "Christchurch", "Queenstown"],
    "NG": ["Lagos", "Kano", "Ibadan"],
    "MA": ["Casablanca", "Marrakesh", "Fez"],
    "PK": ["Karachi", "Lahore", "Peshawar"],
    "VN": ["Ho Chi Minh City", "Da Nang", "Hue"],
    "US": ["New York City", "Los Angeles", "Chicago"],
}

# Capitals written the usual English way where the data uses another spelling.
CAPITAL_NAMES = {"MN": "Ulaanbaatar"}
COUNTRY_NAMES = {"TR": "Turkey"}

# (country code, level) for currency questions. Only currencies that are not about to change.
CURRENCIES = [
    ("JP", 2), ("IN", 3), ("CN", 4), ("TH", 5), ("HU", 6), ("PL", 6), ("VN", 7),
    ("NG", 8), ("UA", 8), ("GT", 9), ("MN", 10), ("BW", 10),
]
CURRENCY_POOL = ["RU", "MX", "ZA", "SE", "CZ", "MY", "PH", "GB", "IL", "EG", "KE", "GH", "ET",
                 "KH", "LA", "PE", "AO", "MG", "RO", "CH", "AR", "DK", "BR", "KR", "TR", "GE",
                 "BD", "PY", "ID", "HN", "CR", "NI"]

# (country code, level) for continent questions: only countries that lie on one continent.
CONTINENTS = [
    ("KH", 3), ("CL", 3), ("MG", 4), ("FJ", 5), ("BY", 5), ("PG", 6), ("MD", 6), ("SR", 8),
]
CONTINENT_NAMES = ["Africa", "Asia", "Europe", "North America", "South America", "Oceania"]
# The continent a player is most likely to pick by mistake: always one of the wrong answers.
CONFUSED_WITH = {"Africa": "Asia", "Asia": "Oceania", "Europe": "Asia",
                 "North America": "South America", "South America": "North America",
                 "Oceania": "Asia"}


def load(package_dir):
    countries = json.loads((package_dir / "countries.min.json").read_text(encoding="utf-8"))
    currencies = json.loads((package_dir / "currencies.min.json").read_text(encoding="utf-8"))
    continents = json.loads((package_dir / "continents.min.json").read_text(encoding="utf-8"))
    return countries, currencies, continents


def country_name(countries, code):
    return COUNTRY_NAMES.get(code, countries[code]["name"])


def capital_name(countries, code):
    return CAPITAL_NAMES.get(code, countries[code]["capital"])


def currency_unit(countries, currencies, code):
    """The unit of a country's own currency without the adjective: "Thai Baht" gives "Baht"."""
    return currencies[countries[code]["currency"][0]]["name"].split()[-1]


def line(question, correct, wrong, level):
    fields = [question, correct, *wrong, str(level), CATEGORY]
    for field in fields:
        if ";" in field or "\n" in field:
            raise ValueError(f"field cannot hold a separator: {field!r}")
    if len({correct, *wrong}) != 4:
        raise ValueError(f"answers repeat in: {question!r}")
    return ";".join(fields)


def pick(rng, candidates, count, exclude):
    pool = sorted({c for c in candidates if c not in exclude})
    if len(pool) < count:
        raise ValueError(f"not enough wrong answers for {exclude}")
    return rng.sample(pool, count)


def region_of(code):
    for region, members in REGIONS.items():
        if code in members.split():
            return region
    return None


def neighbours(countries, code, level, known):
    """Countries to take wrong answers from: the same region for hard questions (when the region
    has enough of them), otherwise the same continent."""
    continent = countries[code]["continent"]
    same_continent = [c for c in known if c != code and countries[c]["continent"] == continent]
    region = region_of(code)
    if level >= HARD_LEVEL and region:
        same_region = [c for c in same_continent if region_of(c) == region]
        if len(same_region) >= 3:
            return same_region
    return same_continent


def capital_questions(rng, countries):
    known = sorted(set([code for code, _ in CAPITALS] + DISTRACTOR_POOL))
    lines = []
    for index, (code, level) in enumerate(CAPITALS):
        others = neighbours(countries, code, level, known)
        capital = capital_name(countries, code)
        name = country_name(countries, code)
        if code in FAMOUS_CITIES:
            wrong = list(FAMOUS_CITIES[code])
        elif index % 3 == 2:
            # Every third question is asked the other way round, from the capital to the country.
            wrong = [country_name(countries, c) for c in pick(rng, others, 3, {code})]
            lines.append(line(f"{capital} is the capital of which country?", name, wrong, level))
            continue
        else:
            wrong = [capital_name(countries, c) for c in pick(rng, others, 3, {code})]
        lines.append(line(f"What is the capital of {name}?", capital, wrong, level))
    return lines


def currency_questions(rng, countries, currencies):
    pool = sorted(set(CURRENCY_POOL + [code for code, _ in CURRENCIES]))
    # How many countries in the whole data set use a unit of the same name: a unit shared by
    # several countries (peso, dollar, franc) cannot be asked from the unit to the country.
    users = {}
    for code, data in countries.items():
        for currency in data["currency"]:
            if currency in currencies:
                users.setdefault(currencies[currency]["name"].split()[-1], set()).add(code)
    lines = []
    for index, (code, level) in enumerate(CURRENCIES):
        unit = currency_unit(countries, currencies, code)
        name = country_name(countries, code)
        others = neighbours(countries, code, level, pool)
        if len(others) < 3:
            others = [c for c in pool if c != code]
        if index % 2 == 1 and users[unit] == {code}:
            wrong = [country_name(countries, c) for c in pick(rng, others, 3, {code})]
            lines.append(line(f"The {unit.lower()} is the currency of which country?", name,
                              wrong, level))
            continue
        units = {currency_unit(countries, currencies, c) for c in others}
        if len(units - {unit}) < 3:
            units = {currency_unit(countries, currencies, c) for c in pool if c != code}
        wrong = pick(rng, units, 3, {unit})
        lines.append(line(f"What is the currency of {name}?", unit, wrong, level))
    return lines


def continent_questions(rng, countries, continents):
    lines = []
    for code, level in CONTINENTS:
        data = countries[code]
        if data.get("continents"):
            raise ValueError(f"{code} lies on more than one continent")
        correct = continents[data["continent"]]
        likely = CONFUSED_WITH[correct]
        wrong = [likely] + pick(rng, CONTINENT_NAMES, 2, {correct, likely})
        name = country_name(countries, code)
        lines.append(line(f"On which continent is {name}?", correct, wrong, level))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("package_dir", type=Path, help="folder of the countries-list package")
    parser.add_argument("-o", "--output", type=Path, help="write here instead of stdout")
    args = parser.parse_args()

    countries, currencies, continents = load(args.package_dir)
    rng = random.Random(SEED)
    lines = (capital_questions(rng, countries)
             + currency_questions(rng, countries, currencies)
             + continent_questions(rng, countries, continents))
    text = "".join(f"{entry}\n" for entry in lines)
    if args.output:
        args.output.write_text(text, encoding="utf-8")
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
