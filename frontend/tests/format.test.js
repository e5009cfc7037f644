import { afterEach, describe, expect, test } from 'vitest';
import {
  format_clock,
  format_hm,
  format_quarter_hours,
  format_short,
  format_time_of_day,
  format_time_range,
  month_name,
  weekday_name,
} from '../src/popover/format.js';

describe('durations', () => {
  test.each([
    [format_clock, 0, '0:00:00'],
    [format_clock, 59_999, '0:00:59'],
    [format_clock, 90_061_000, '25:01:01'],
    [format_clock, -5_000, '0:00:00'],
    [format_clock, NaN, '0:00:00'],
    [format_clock, Infinity, '0:00:00'],
    [format_short, 59_999, '<1m'],
    [format_short, 2_700_000, '45m'],
    [format_short, 7_200_000, '2h'],
    [format_short, 5_400_000, '1h 30m'],
    [format_short, 3_600_000, '1h'],
    [format_short, 3_660_000, '1h 1m'],
    [format_short, -1, '<1m'],
    [format_short, undefined, '<1m'],
    [format_hm, 0, '0:00'],
    [format_hm, 3_660_000, '1:01'],
    [format_hm, 90_000_000, '25:00'],
    [format_hm, -9e9, '0:00'],
  ])('%o(%o) is %o', (format, ms, text) => {
    expect(format(ms)).toBe(text);
  });

  test.each([
    [0, '0h'],
    [0.25, '¼h'],
    [0.125, '¼h'],
    [0.5, '½h'],
    [1.5, '1½h'],
    [2.75, '2¾h'],
    [7.9, '8h'],
    [0.1, '0h'],
    [10, '10h'],
    [12.5, '12½h'],
    [NaN, '0h'],
  ])('quarter hours of %o is %o', (hours, text) => {
    expect(format_quarter_hours(hours)).toBe(text);
  });
});

describe('times of day', () => {
  afterEach(() => {
    process.env.TZ = 'UTC';
  });

  test.each([
    ['2026-03-04T09:05:00Z', '9:05 AM'],
    [Date.parse('2026-03-04T13:30:00Z'), '1:30 PM'],
    ['not a time', ''],
    [null, ''],
    [NaN, ''],
  ])('%o reads %o in US English', (instant, text) => {
    expect(format_time_of_day(instant, 'en-US').replace(/\u202f/g, ' ')).toBe(text);
  });

  test.each([
    ['2026-03-04T09:00:00Z', '2026-03-04T10:30:00Z', '9:00 – 10:30 AM'],
    ['2026-03-04T11:30:00Z', '2026-03-04T12:15:00Z', '11:30 AM – 12:15 PM'],
  ])('range %o to %o is %o', (start, end, text) => {
    expect(format_time_range(start, end, 'en-US').replace(/\u202f/g, ' ')).toBe(text);
  });

  test('a 24-hour locale has no marker to trim', () => {
    expect(format_time_range('2026-03-04T09:00:00Z', '2026-03-04T10:30:00Z', 'de-DE')).toBe(
      '9:00 – 10:30',
    );
  });

  test('the same as a formatter made for the zone, at every kind of offset', () => {
    const instants = [
      '2026-01-15T23:59:00Z',
      '2026-03-08T06:59:00Z',
      '2026-03-08T07:00:00Z',
      '2026-04-05T15:30:00Z',
      '2026-07-01T12:45:00Z',
      '2026-11-01T05:30:00Z',
      '2026-11-01T06:30:00Z',
    ];
    const zones = [
      'America/New_York',
      'Asia/Kolkata',
      'Pacific/Chatham',
      'Australia/Lord_Howe',
      'America/St_Johns',
      'UTC',
    ];
    for (const zone of zones) {
      process.env.TZ = zone;
      for (const locale of ['en-US', 'de-DE', 'ja-JP']) {
        const made = new Intl.DateTimeFormat(locale, {
          hour: 'numeric',
          minute: '2-digit',
          timeZone: zone,
        });
        for (const instant of instants) {
          expect([zone, locale, format_time_of_day(instant, locale)]).toEqual([
            zone,
            locale,
            made.format(Date.parse(instant)),
          ]);
        }
      }
    }
  });

  test('a time zone changed while the page runs is followed', () => {
    const at = '2026-03-04T09:05:00Z';
    expect(format_time_of_day(at, 'en-US').replace(/\u202f/g, ' ')).toBe('9:05 AM');
    process.env.TZ = 'Asia/Kolkata';
    expect(format_time_of_day(at, 'en-US').replace(/\u202f/g, ' ')).toBe('2:35 PM');
    process.env.TZ = 'America/New_York';
    expect(format_time_range(at, '2026-03-04T18:00:00Z', 'en-US').replace(/\u202f/g, ' ')).toBe(
      '4:05 AM – 1:00 PM',
    );
  });

  test.each([
    ['2026-03-01', 'Sun'],
    ['2026-03-04', 'Wed'],
    ['2026-03-07', 'Sat'],
  ])('weekday of %o is %o', (day, name) => {
    expect(weekday_name(day)).toBe(name);
  });

  test.each([
    ['2025-03', 'March'],
    ['2025-12', 'December'],
    ['2025-13', '2025-13'],
    ['spring', 'spring'],
  ])('month %o is %o', (month, name) => {
    expect(month_name(month)).toBe(name);
  });
});
